// The toasts a run of the whole program in this process pushes to the on-screen display: the link wraps the
// display's push in this program (CMakeLists.txt), and each toast is written to standard error as
// "test: toast=<text>" as it goes on to the display, so that the run's log holds what it showed.
#pragma once
