// The console front end: information-pane lines to the terminal, prompts read
// from it. Used by the Linux module and by the archiver.
#pragma once
#include "ui/front_end.h"

namespace vok {

class ConsoleFrontEnd : public InfoPane, public Prompts {
public:
    // assume_yes: replace existing files without asking; quiet: no normal lines.
    bool assume_yes = false;
    bool quiet = false;
    // A password given on the command line (asked for only when empty).
    const char* preset_password = nullptr;

    void pane_line(const char* text, bool error) override;
    void pane_progress(unsigned percent) override;
    void pump_one_message() override {}

    bool ask_password(const char* file_name, char* password, int capacity) override;
    ReplaceAnswer ask_replace(const char* file_name, int64_t old_size, int64_t new_size, char* new_name) override;
    bool ask_next_volume(char* volume_name) override;
    BoxResult message_box(const char* text, const char* caption, BoxKind kind, BoxIcon icon) override;
    bool accept_license(const char* title, const char* html) override;

private:
    void end_progress();
    int last_percent_ = -1;
    bool progress_shown_ = false;
};

}  // namespace vok
