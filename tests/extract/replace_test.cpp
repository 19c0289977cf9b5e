// What happens when the output name is taken: the answers of the replace
// question with the overwrite settings applied first, rename (a bare name
// stays in the entry's folder, a path is taken from the destination, a name
// that exists is asked about again), Cancel (code 255, nothing written),
// and the folder-versus-file cases.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract/extractor.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;
using RA = ReplaceAnswer;

// Builds the marker and the archive block, then the given blocks in order. No end block is
// appended, so the run meets the end of the file after the last entry.
Bytes archive(std::initializer_list<Bytes> blocks) {
    Bytes b = marker();
    append(b, archive_block());
    for (const auto& x : blocks) append(b, x);
    return b;
}

// Makes a stored entry whose name and data are taken byte for byte. Names use backslash as
// separator, as in "sub\\old.txt", and the extraction turns that into a folder under the
// destination.
Bytes file(const std::string& name, const std::string& data) {
    return entry({.name = bytes(name), .data = bytes(data)});
}

// Describes one row of the table: the files placed in out before the run, the scripted answers and
// rename names (used in order), the expected finish code, the expected files afterwards, and how
// many replace questions are asked.
struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> existing;  // files in the destination before
    std::vector<RA> answers;
    std::vector<std::string> renames;
    int code;
    std::vector<std::pair<std::string, std::string>> after;     // every file in the destination after
    // Compared with the size of replace_facts, which holds one record for each replace question
    // asked.
    size_t questions;
};

class Replace : public ::testing::TestWithParam<Case> {};

// Fills out with the row's files, extracts a two-entry archive into it with the scripted answers,
// then checks the finish code, every file on disk and the number of questions.
TEST_P(Replace, Answers) {
    const Case& c = GetParam();
    TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    for (const auto& [name, text] : c.existing) write_file(out / name, text);
    Bytes a = archive({file("sub\\old.txt", "new"), file("top.txt", "top")});
    write_file(dir / "a.vok", std::string(a.begin(), a.end()));
    ScriptedFrontEnd ui;
    ui.replace_answers.assign(c.answers.begin(), c.answers.end());
    ui.rename_names.assign(c.renames.begin(), c.renames.end());
    ExtractOptions o;
    // The destination is passed with a trailing separator.
    std::strcpy(o.destination, (out.string() + "/").c_str());
    run_extraction(ui.run, (dir / "a.vok").c_str(), o);
    EXPECT_EQ(ui.run.finish(), c.code) << ui.all();
    std::vector<std::pair<std::string, std::string>> after;
    // Walks the whole temporary folder, not only out, so a file written outside the destination
    // would also show up. Paths are relative to that folder, which is why the expected names start
    // with "out/".
    for (auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file() && e.path().filename() != "a.vok")
            after.push_back({fs::relative(e.path(), dir.path()).string(), read_file(e.path())});
    // Sorting makes the comparison independent of directory iteration order, so every after list
    // in kCases must be written in sorted order.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(ui.replace_facts.size(), c.questions);
}

// Each row holds one answer per expected question. For example, in the YesToAll row one answer
// covers both clashes: sub/old.txt becomes "new", top.txt becomes "top", and only 1 question is
// asked.
const Case kCases[] = {
    {"rename to a bare name stays in the entry's folder", {{"sub/old.txt", "old"}}, {RA::Rename}, {"new.txt"}, 0,
     {{"out/sub/new.txt", "new"}, {"out/sub/old.txt", "old"}, {"out/top.txt", "top"}}, 1},
    {"rename to a path is taken from the destination", {{"sub/old.txt", "old"}}, {RA::Rename}, {"other\\new.txt"}, 0,
     {{"out/other/new.txt", "new"}, {"out/sub/old.txt", "old"}, {"out/top.txt", "top"}}, 1},
    {"rename to a name that exists asks again", {{"sub/old.txt", "old"}, {"sub/taken.txt", "taken"}},
     {RA::Rename, RA::Rename}, {"taken.txt", "free.txt"}, 0,
     {{"out/sub/free.txt", "new"}, {"out/sub/old.txt", "old"}, {"out/sub/taken.txt", "taken"}, {"out/top.txt", "top"}},
     2},
    {"rename, then keep the second", {{"sub/old.txt", "old"}, {"sub/taken.txt", "taken"}}, {RA::Rename, RA::No},
     {"taken.txt"}, 0,
     {{"out/sub/old.txt", "old"}, {"out/sub/taken.txt", "taken"}, {"out/top.txt", "top"}}, 2},
    {"cancel ends the run with 255 and writes nothing more", {{"sub/old.txt", "old"}, {"top.txt", "x"}},
     {RA::Cancel}, {}, 255, {{"out/sub/old.txt", "old"}, {"out/top.txt", "x"}}, 1},
    {"yes to all answers the next question", {{"sub/old.txt", "old"}, {"top.txt", "x"}}, {RA::YesToAll}, {}, 0,
     {{"out/sub/old.txt", "new"}, {"out/top.txt", "top"}}, 1},
    {"no to all answers the next question", {{"sub/old.txt", "old"}, {"top.txt", "x"}}, {RA::NoToAll}, {}, 1,
     {{"out/sub/old.txt", "old"}, {"out/top.txt", "x"}}, 1},
    {"a missing parent folder is made", {}, {}, {}, 0, {{"out/sub/old.txt", "new"}, {"out/top.txt", "top"}}, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, Replace, ::testing::ValuesIn(kCases));

// Cancel while a folder entry finds a file in its way: the run ends with 255
// and the file stays.
TEST(ReplaceFolder, CancelKeepsTheFileInTheWay) {
    TempDir dir;
    fs::create_directories(dir / "out");
    write_file(dir / "out" / "d", "a file");
    // The folder entry d comes before d\x.txt, so the clash with the existing file d is met first,
    // and Cancel answers it.
    Bytes a = archive({entry({.flags = 0x00E0, .attr = 0x10, .name = bytes("d")}), file("d\\x.txt", "x")});
    write_file(dir / "a.vok", std::string(a.begin(), a.end()));
    ScriptedFrontEnd ui;
    ui.replace_answers = {RA::Cancel};
    ExtractOptions o;
    std::strcpy(o.destination, ((dir / "out").string() + "/").c_str());
    run_extraction(ui.run, (dir / "a.vok").c_str(), o);
    EXPECT_EQ(ui.run.finish(), 255);
    // The file in the way keeps its content.
    EXPECT_EQ(read_file(dir / "out" / "d"), "a file");
}

}  // namespace
}  // namespace vok
