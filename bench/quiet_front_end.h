// The benchmarks' user interface for whole extractions: silent, replaces
// existing files, declines passwords, volumes and questions.
#pragma once
#include "ui/front_end.h"

namespace vok::bench {

class QuietFrontEnd : public InfoPane, public Prompts {
public:
    void pane_line(const char*, bool) override {}
    void pane_progress(unsigned) override {}
    void pump_one_message() override {}
    bool ask_password(const char*, char*, int) override { return false; }
    ReplaceAnswer ask_replace(const char*, const FileFacts&, const FileFacts&, char*) override {
        return ReplaceAnswer::Yes;
    }
    bool ask_next_volume(char*) override { return false; }
    BoxResult message_box(const char*, const char*, BoxKind, BoxIcon) override { return BoxResult::Cancel; }
    bool accept_license(const char*, const char*) override { return true; }
};

}  // namespace vok::bench
