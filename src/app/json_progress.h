// JsonProgress: the run as JSON lines on standard output, one object per
// line, for a calling installer or a CI job:
//   {"event":"start","mode":"install","module":"..."}
//   {"event":"file","name":"docs/a.txt","size":1234}
//   {"event":"progress","percent":42}                 (when the figure changes)
//   {"event":"info","message":"..."}                  (other normal pane lines)
//   {"event":"error","code":3,"message":"CRC failed in docs/a.txt"}
//   {"event":"end","exit_code":3}                     (always the last line)
// Strings are UTF-8 with quotes, backslashes and control characters escaped.
#pragma once
#include <cstdint>

#include "app/line_builder.h"
#include "app/run_observer.h"

namespace vok {

// Appends `text` (UTF-8) as a JSON string with its quotes. Bytes that do not
// form UTF-8 become U+FFFD, so that every line parses whatever a name holds.
void put_json_string(LineBuilder& line, const char* text);

class JsonProgress : public RunObserver {
public:
    void on_start(const char* mode, const char* module) override;
    void on_line(const char* text, LineKind kind, int code) override;
    void on_file(const char* name, uint64_t size) override;
    void on_percent(unsigned percent) override;
    void on_end(int exit_code) override;

protected:
    // Writes one finished line (standard output; tests catch it).
    virtual void emit(const char* line, int size);
    ~JsonProgress() = default;

private:
    void begin(const char* event);
    void string_field(const char* key, const char* ansi_text);
    void number_field(const char* key, uint64_t value);
    void send();
    LineBuilder line_;
    int last_percent_ = -1;
};

// The one used by the modules.
class StdoutJsonProgress final : public JsonProgress {};

}  // namespace vok
