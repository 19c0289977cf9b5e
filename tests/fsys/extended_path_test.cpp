// The extended form of long Windows paths (os/extended_path.h): what the
// Win32 file layer hands to the Unicode calls for a path beyond MAX_PATH.
// The system passes such a path to the file system without cleaning it up,
// so every case checks the canonical form that comes out.
#include <gtest/gtest.h>

#include <string>

#include "os/extended_path.h"

namespace vok::os {
namespace {

std::u16string extended(const std::u16string& path, int cap = 512) {
    std::u16string out(static_cast<size_t>(cap), u'#');
    int n = extended_path(path.c_str(), out.data(), cap);
    if (n == 0) return u"<none>";
    EXPECT_EQ(out[static_cast<size_t>(n)], u'\0') << "terminated";
    return out.substr(0, static_cast<size_t>(n));
}

TEST(ExtendedPath, TableOfPaths) {
    const struct {
        const char16_t* path;
        const char16_t* want;
    } cases[] = {
        // Drive paths, either separator, either case of drive letter.
        {u"C:\\dir\\file.txt", u"\\\\?\\C:\\dir\\file.txt"},
        {u"z:/dir/sub/file.txt", u"\\\\?\\z:\\dir\\sub\\file.txt"},
        {u"C:\\", u"\\\\?\\C:\\"},
        {u"C:/", u"\\\\?\\C:\\"},
        // Runs of separators and "." components go; ".." takes the one before.
        {u"C:\\a\\\\b//c\\.\\d", u"\\\\?\\C:\\a\\b\\c\\d"},
        {u"C:\\a\\b\\..\\c", u"\\\\?\\C:\\a\\c"},
        {u"C:\\a\\b\\..\\..\\c\\.\\..\\d", u"\\\\?\\C:\\d"},
        // ".." never climbs over the drive or the share.
        {u"C:\\..\\..\\x", u"\\\\?\\C:\\x"},
        {u"C:\\a\\..\\..", u"\\\\?\\C:\\"},
        {u"\\\\srv\\share\\a\\..\\..\\..\\x", u"\\\\?\\UNC\\srv\\share\\x"},
        // Trailing dots and spaces of the last component go, as the system
        // drops them from a plain path; inner components keep theirs (a
        // folder "x. " is another name than "x"), and so does a component of
        // three dots that is not the last.
        {u"C:\\dir\\name. . ", u"\\\\?\\C:\\dir\\name"},
        {u"C:\\dir. \\name", u"\\\\?\\C:\\dir. \\name"},
        {u"C:\\a\\...\\b", u"\\\\?\\C:\\a\\...\\b"},
        {u"C:\\a\\...", u"\\\\?\\C:\\a"},
        // A separator at the end stays.
        {u"C:\\a\\b\\", u"\\\\?\\C:\\a\\b\\"},
        // Shares.
        {u"\\\\srv\\share\\dir\\f.txt", u"\\\\?\\UNC\\srv\\share\\dir\\f.txt"},
        {u"//srv/share/dir/f.txt", u"\\\\?\\UNC\\srv\\share\\dir\\f.txt"},
        {u"\\\\srv\\share", u"\\\\?\\UNC\\srv\\share\\"},
        {u"\\\\srv\\\\share\\\\f", u"\\\\?\\UNC\\srv\\share\\f"},
        {u"\\\\srv", u"<none>"},
        {u"\\\\", u"<none>"},
        // The device forms are not touched again, whatever they hold.
        {u"\\\\?\\C:\\a\\..\\b. ", u"\\\\?\\C:\\a\\..\\b. "},
        {u"\\\\?\\UNC\\srv\\share\\f", u"\\\\?\\UNC\\srv\\share\\f"},
        {u"\\\\.\\C:\\a\\f", u"\\\\.\\C:\\a\\f"},
        {u"//?/C:/x", u"//?/C:/x"},
        // Not absolute: relative, rooted on the current drive, drive-relative.
        {u"dir\\file.txt", u"<none>"},
        {u"..\\file.txt", u"<none>"},
        {u"\\dir\\file.txt", u"<none>"},
        {u"C:dir\\file.txt", u"<none>"},
        {u"C:", u"<none>"},
        {u"1:\\x", u"<none>"},
        {u"", u"<none>"},
    };
    for (const auto& c : cases) {
        std::u16string p = c.path;
        EXPECT_EQ(extended(p), c.want) << std::string(p.begin(), p.end());
    }
}

// A path over MAX_PATH, which is what the form is for: kept whole, the
// components in order.
TEST(ExtendedPath, LongPathKeptWhole) {
    std::u16string path = u"C:\\dest";
    std::u16string want = u"\\\\?\\C:\\dest";
    for (int i = 0; i < 12; i++) {
        std::u16string part(40, static_cast<char16_t>(u'a' + i));
        path += u"/" + part;
        want += u"\\" + part;
    }
    path += u"\\" + std::u16string(200, u'n') + u".txt";
    want += u"\\" + std::u16string(200, u'n') + u".txt";
    ASSERT_GT(path.size(), 600u);
    EXPECT_EQ(extended(path, 2048), want);
}

// The result and its terminator must fit: one unit short is no result, and
// nothing is written past the buffer.
TEST(ExtendedPath, CapacityIsExact) {
    const std::u16string path = u"C:\\dir\\file.txt";
    const std::u16string want = u"\\\\?\\C:\\dir\\file.txt";
    const int need = static_cast<int>(want.size()) + 1;
    EXPECT_EQ(extended(path, need), want);
    std::u16string guard(static_cast<size_t>(need) + 4, u'#');
    EXPECT_EQ(extended_path(path.c_str(), guard.data(), need - 1), 0);
    EXPECT_EQ(guard.substr(static_cast<size_t>(need - 1)), u"#####");
    EXPECT_EQ(extended_path(path.c_str(), guard.data(), 0), 0);
    // A ".." after the buffer filled up does not make a wrong result fit.
    EXPECT_EQ(extended(u"C:\\" + std::u16string(40, u'x') + u"\\..\\y", 20), u"<none>");
}

}  // namespace
}  // namespace vok::os
