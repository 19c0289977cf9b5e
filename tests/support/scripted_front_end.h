// A front end for host tests: records every pane line and answers prompts
// from queues. It owns a run context built on itself (`run`), so a test
// drives the core exactly as a module does, and two of them are two
// independent runs.
#pragma once
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "decode/decompressor.h"
#include "ui/front_end.h"

namespace vok::test {

class ScriptedFrontEnd : public InfoPane, public Prompts, public StartWindow {
public:
    struct Line {
        std::string text;
        bool error;
        int pumps_before = 0;  // messages pumped before the line came
    };
    std::vector<Line> lines;
    std::vector<unsigned> progress;
    std::deque<ReplaceAnswer> replace_answers;  // empty: No
    std::deque<std::string> passwords;          // empty: cancelled
    std::deque<std::string> rename_names;
    std::deque<std::string> volume_answers;     // empty queue: Cancel
    std::vector<std::string> volume_questions;  // the names the next-volume question showed
    std::vector<std::pair<FileFacts, FileFacts>> replace_facts;  // (existing, incoming) of every question
    std::deque<BoxResult> box_answers;          // empty: Cancel
    std::deque<bool> license_answers;           // empty: accepted
    std::vector<std::string> licenses;          // "title|text" of every licence shown
    std::vector<std::string> boxes;             // "caption: text" of every message box
    int pumps = 0;
    int finish_calls = 0;
    // The user presses Cancel while the pump with this number runs (0: never).
    int stop_at_pump = 0;
    // Called from ask_replace and message_box before they answer (a test can
    // change the world there, or run other work while the question is open).
    std::function<void()> on_replace;
    std::function<void()> on_box;

    // The start window: what the run put into it, and the user's answer.
    std::string title;
    std::string destination;
    std::vector<std::string> choices;
    std::vector<std::string> texts;   // every text shown in the text pane
    int dialog_ends = 0;
    int waits = 0;                    // wait_for_install calls
    int posted_waits = 0;             // wait_for_posted_install calls
    int installs_started = 0;
    int finished_shown = 0;           // show_finished calls
    int boxes_when_finished = -1;     // message boxes before show_finished
    int close_waits = 0;              // wait_for_close calls
    bool press_install = true;        // false: the user presses Cancel
    int hides = 0;

    explicit ScriptedFrontEnd(const BlockAllocator& blocks = kSystemBlocks) : run(*this, *this, blocks) {
        run.window = this;
    }

    // A clock that passes one second per call: from the second call on, every
    // yield of the run checks for a stop and pumps a message.
    void use_fast_clock() {
        run.clock = [] {
            static uint32_t t = 0;
            return t += 1000;
        };
    }

    RunContext run;

    void pane_line(const char* text, bool error) override { lines.push_back({text, error, pumps}); }
    void pane_progress(unsigned p) override { progress.push_back(p); }
    void pump_one_message() override {
        if (++pumps == stop_at_pump) run.request_stop();
    }
    void finish_run() override { finish_calls++; }

    bool ask_password(const char*, char* password, int capacity) override {
        if (passwords.empty()) return false;
        std::strncpy(password, passwords.front().c_str(), static_cast<size_t>(capacity - 1));
        password[capacity - 1] = 0;
        passwords.pop_front();
        return true;
    }
    ReplaceAnswer ask_replace(const char*, const FileFacts& existing, const FileFacts& incoming,
                              char* new_name) override {
        replace_facts.push_back({existing, incoming});
        if (on_replace) on_replace();
        if (replace_answers.empty()) return ReplaceAnswer::No;
        ReplaceAnswer a = replace_answers.front();
        replace_answers.pop_front();
        if (a == ReplaceAnswer::Rename && !rename_names.empty()) {
            std::strcpy(new_name, rename_names.front().c_str());
            rename_names.pop_front();
        }
        return a;
    }
    // Each question takes the next answer: a name (empty: OK with the name
    // as shown) or, past the queue, Cancel.
    bool ask_next_volume(char* volume_name) override {
        volume_questions.push_back(volume_name);
        if (volume_answers.empty()) return false;
        std::string a = volume_answers.front();
        volume_answers.pop_front();
        if (!a.empty()) std::snprintf(volume_name, 1024, "%s", a.c_str());
        return true;
    }
    bool accept_license(const char* title, const char* html) override {
        licenses.push_back(std::string(title) + "|" + html);
        if (license_answers.empty()) return true;
        bool a = license_answers.front();
        license_answers.pop_front();
        return a;
    }
    BoxResult message_box(const char* text, const char* caption, BoxKind, BoxIcon) override {
        std::string box = caption;
        box += ": ";
        box += text;
        boxes.push_back(box);
        if (on_box) on_box();
        if (box_answers.empty()) return BoxResult::Cancel;
        BoxResult r = box_answers.front();
        box_answers.pop_front();
        return r;
    }

    void set_title(const char* t) override { title = t; }
    void set_destination(const char* t) override { destination = t; }
    void add_destination_choice(const char* t) override { choices.push_back(t); }
    void get_destination(char* out, int cap) override {
        std::strncpy(out, destination.c_str(), static_cast<size_t>(cap - 1));
        out[cap - 1] = 0;
    }
    void show_text(const char* html) override { texts.push_back(html); }
    bool hide_for_wait() override {
        hides++;
        return true;
    }
    void show_after_wait() override {}
    void end_dialog() override { dialog_ends++; }
    bool wait_for_install() override {
        waits++;
        return press_install;
    }
    bool wait_for_posted_install() override {
        posted_waits++;
        return press_install;
    }
    void install_started() override { installs_started++; }
    void show_finished() override {
        finished_shown++;
        boxes_when_finished = static_cast<int>(boxes.size());
    }
    void wait_for_close() override { close_waits++; }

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
