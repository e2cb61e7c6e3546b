// Program entry of the game executable, which also shows the program's own message boxes when it is
// started again as their child.
#include "startup/notice.h"
#include "startup/program_entry.h"

int main(int argc, char** argv)
{
    if (startup_is_message_box_child(argc, argv))
        return startup_message_box_child(argc, argv);
    startup_show_own_message_boxes();
    return kivrel_main(argc, argv);
}
