// The text a Dear ImGui frame drew, read back from its draw lists: each glyph is a quad whose texture corner
// names it in the font atlas, so runs of text come back with their colour, their box and the window that drew
// them (tooltips and popups are windows of their own). Tests find what a page said, and where to click, here.
#pragma once

#include <string>
#include <vector>

#include "imgui.h"

struct UiDrawnText {
    std::string text;
    ImU32 colour = 0;
    ImVec2 min, max;
    std::string window;  // the name of the window whose draw list holds it
};

// Every run of glyphs of one colour on one line in the last rendered frame, in drawing order; a gap wider
// than a third of the font size between glyphs is a blank.
std::vector<UiDrawnText> ui_drawn_texts();
// The first run that holds `text`, or null.
const UiDrawnText* ui_drawn_find(const std::vector<UiDrawnText>& runs, const std::string& text);
// All runs joined by line ends.
std::string ui_drawn_joined(const std::vector<UiDrawnText>& runs);
