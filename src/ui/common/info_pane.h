// The information-pane routines through which every Part writes progress and
// error lines, counts errors and learns whether the user has cancelled, and
// the start dialog's run state. The lines go to the installed front end.
#pragma once
#include <cstdint>

#include "ui/front_end.h"

namespace vok {

struct UiState {
    CancelState cancel_state = CancelState::Running;
    bool pane_used = false;   // the information pane has received a line
    int error_count = 0;      // error lines shown
    bool finished = false;    // the main button has become "Close"
    bool extracting = false;  // the Install step is running
    bool fatal_stop = false;  // finish_run waits for the dialog to close
};

UiState& ui_state();

// The front end that receives pane lines and answers prompts. Without one,
// lines are dropped and prompts answer "cancel".
void set_front_end(InfoPane* pane, Prompts* prompts);
InfoPane* info_pane();
Prompts* prompts();

// One normal line. `format` is printf-like; an empty format writes nothing.
void show_info(const char* format, ...);
// One error line, counted. A null format only counts an error.
void append_error_line(const char* format, ...);
// The error report routine: silent once a stop was requested or for an empty
// format; otherwise formats (at most 4096 bytes) and appends an error line.
void show_error(const char* format, ...);
// "Extracting %s" / "Skipping %s", then one message is pumped. Returns whether
// the run is still going (cancel state Running).
bool show_file_progress(const char* name, bool skipped);
// Sets the progress bar from two 64-bit values (only their low 32 bits count).
void set_progress(uint64_t total, uint64_t done);
// The percentage set_progress shows.
unsigned progress_percent(uint64_t total, uint64_t done);

}  // namespace vok
