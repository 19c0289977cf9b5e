// A front end for host tests: records every pane line and answers prompts
// from a queue.
#pragma once
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ui/common/info_pane.h"
#include "ui/front_end.h"

namespace vok::test {

class ScriptedFrontEnd : public InfoPane, public Prompts {
public:
    struct Line {
        std::string text;
        bool error;
    };
    std::vector<Line> lines;
    std::vector<unsigned> progress;
    std::deque<ReplaceAnswer> replace_answers;  // empty: No
    std::deque<std::string> passwords;          // empty: cancelled
    std::deque<std::string> rename_names;
    int pumps = 0;

    ScriptedFrontEnd() {
        set_front_end(this, this);
        ui_state() = UiState{};
    }
    ~ScriptedFrontEnd() { set_front_end(nullptr, nullptr); }

    void pane_line(const char* text, bool error) override { lines.push_back({text, error}); }
    void pane_progress(unsigned p) override { progress.push_back(p); }
    void pump_one_message() override { pumps++; }

    bool ask_password(const char*, char* password, int capacity) override {
        if (passwords.empty()) return false;
        std::strncpy(password, passwords.front().c_str(), static_cast<size_t>(capacity - 1));
        password[capacity - 1] = 0;
        passwords.pop_front();
        return true;
    }
    ReplaceAnswer ask_replace(const char*, int64_t, int64_t, char* new_name) override {
        if (replace_answers.empty()) return ReplaceAnswer::No;
        ReplaceAnswer a = replace_answers.front();
        replace_answers.pop_front();
        if (a == ReplaceAnswer::Rename && !rename_names.empty()) {
            std::strcpy(new_name, rename_names.front().c_str());
            rename_names.pop_front();
        }
        return a;
    }
    bool ask_next_volume(char*) override { return false; }
    BoxResult message_box(const char*, const char*, BoxKind, BoxIcon) override { return BoxResult::Cancel; }

    bool has_line(const std::string& s) const {
        for (const auto& l : lines)
            if (l.text == s) return true;
        return false;
    }
    std::string all() const {
        std::string r;
        for (const auto& l : lines) r += (l.error ? "E: " : "I: ") + l.text + "\n";
        return r;
    }
};

}  // namespace vok::test
