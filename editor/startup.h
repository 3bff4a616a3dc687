// What the editor's program entry sets up before its first window: the application title,
// the desktop's name for the program, and a style that looks up the menu bar's stock
// picture only when it is painted. The program and its start-up benchmark both call it, so
// the benchmark measures the start the administrator gets.
#pragma once

namespace orvadex {

// Call once, after the QApplication exists and before the main form is made.
void SetUpApplication();

} // namespace orvadex
