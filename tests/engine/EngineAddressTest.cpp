// The stand-in's address resolver: references against a base, as links, stylesheets and pictures
// are resolved.
#include <gtest/gtest.h>

#include "EngineAddress.h"

using EngineAddress::Refusal;

// Checks how references resolve against a base address, and which refusal each unusable one gets.
// Both tests are table-driven: each row goes through Resolve, and the trace names the failing row.
// The first covers resolved addresses and the kinds of refusal; the second covers references that
// climb out of a given folder, and also passes the refused result to ReadResolved.
TEST(EngineAddress, ReferencesResolveAgainstTheBase) {
    struct Case {
        const char* base;
        const char* reference;
        Refusal refusal;
        const char* address;
        const char* path;
    };
    // The table keeps only this string's c_str() pointer, so the string must outlive the loop.
    const std::string longName(2100, 'x');
    // The address stays percent-encoded while the path is decoded: "x%2Fy.html" keeps %2F in the
    // address but gives the path a/x/y.html. Query and fragment are dropped from both, and a raw
    // space is encoded in the address. From a/b.html one ".." reaches the root, and a second is an
    // escape, encoded or not.
    const Case cases[] = {
        {"file:///a/b.html", "c.html", Refusal::kNone, "file:///a/c.html", "a/c.html"},
        {"file:///a/b.html", "../c.html", Refusal::kNone, "file:///c.html", "c.html"},
        {"file:///a/b.html", "/x/./y.png?size=2#top", Refusal::kNone, "file:///x/y.png", "x/y.png"},
        {"file:///a/b.html", "#top", Refusal::kNone, "file:///a/b.html", "a/b.html"},
        {"file:///a/b.html", "  d%20e.html ", Refusal::kNone, "file:///a/d%20e.html", "a/d e.html"},
        {"file:///a/b.html", "f g.html", Refusal::kNone, "file:///a/f%20g.html", "a/f g.html"},
        {"file:///a/b.html", "x%2Fy.html", Refusal::kNone, "file:///a/x%2Fy.html", "a/x/y.html"},
        {"", "file:page.html", Refusal::kNone, "file:///page.html", "page.html"},
        {"file:///a/b.html", "../../c.html", Refusal::kEscape, "", ""},
        {"file:///a/b.html", "%2e%2E/c.html", Refusal::kEscape, "", ""},
        {"file:///a/b.html", "x%00.html", Refusal::kMalformed, "", ""},
        {"file:///a/b.html", "x%4.html", Refusal::kMalformed, "", ""},
        {"file:///a/b.html", "x\\..\\y.html", Refusal::kMalformed, "", ""},
        {"file:///a/b.html", "mailto:someone", Refusal::kNotReachable, "", ""},
        {"http://host/", "c.html", Refusal::kNotReachable, "", ""},
        {"file:///a/b.html", longName.c_str(), Refusal::kMalformed, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EngineAddress::Resolved resolved = EngineAddress::Resolve(c.base, c.reference);
        EXPECT_EQ(resolved.refusal, c.refusal);
        // Compared for refused rows too, which must leave the address empty.
        EXPECT_EQ(resolved.address, c.address);
        if (c.refusal == Refusal::kNone) {
            EXPECT_EQ(resolved.path, c.path);
        }
    }
}

// A path that climbs above the folder's root is refused, and named by where it climbs to from the
// folder: its dot segments removed on the text alone, as a URL's path is, never past the host's
// root. An encoded ".." is refused without a name.
TEST(EngineAddress, APathOutOfTheFolderIsNamedByItsRealPath) {
    struct Case {
        const char* folder;
        const char* base;
        const char* reference;
        // Empty when no name is expected: for encoded dot segments, or a folder that is empty or
        // relative.
        const char* written;
    };
    // In the second row the base's directory is /srv/doc/bc/a/; two ".." lead to /srv/doc/, then
    // "y/.." cancels out, leaving /srv/doc/x/my page.html with %20 decoded and the query gone.
    // Surplus ".." stop at the root, as in /etc/passwd.
    const Case cases[] = {
        {"/srv/doc/bc", "file:///bc.html", "../onlinedocs/index.html#current", "/srv/doc/onlinedocs/index.html"},
        {"/srv/doc/bc/", "file:///a/b.html", "./../../x/./y/../my%20page.html?q", "/srv/doc/x/my page.html"},
        {"/srv/./doc//bc", "file:///bc.html", "../../", "/srv/"},
        {"/srv/doc/bc", "file:///bc.html", "../../../../../../etc/passwd", "/etc/passwd"},
        {"/", "file:///a.html", "../etc/passwd", "/etc/passwd"},
        {"/srv/doc/bc", "file:///bc.html", "file:///../../etc/passwd", "/etc/passwd"},
        {"/srv/doc/bc", "file:///a/b.html", "%2e%2E/%2e%2e/c.html", ""},
        {"", "file:///bc.html", "../x.html", ""},
        {"pages", "file:///bc.html", "../x.html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.base + " + " + c.reference);
        const EngineAddress::Resolved resolved = EngineAddress::Resolve(c.base, c.reference, c.folder);
        EXPECT_EQ(resolved.refusal, Refusal::kEscape);
        EXPECT_EQ(resolved.address, "");
        EXPECT_EQ(resolved.written, c.written);
        std::vector<char> bytes;
        // A refused result must not be read, even when its written path names a place on the host:
        // the same refusal comes back and the buffer stays empty.
        EXPECT_EQ(EngineAddress::ReadResolved(c.folder, resolved, 1024, &bytes), Refusal::kEscape);
        EXPECT_TRUE(bytes.empty());
    }
}
