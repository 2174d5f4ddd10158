// study report in a real browser: the page of a small study opened by a
// headless chromium, its DOM read back after load and a screenshot of it.
// Without a browser these tests are skipped, unless STUDY_REQUIRE_BROWSER=1
// says that this machine must have one.
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>

#include "study/report/html.h"
#include "tests/study/report_study.h"

namespace study_testing {
namespace {

// Walks PATH from left to right, so the first folder holding either name wins, and chromium is
// tried before chromium-browser within a folder. An unset PATH falls back to /usr/bin.
std::optional<std::filesystem::path> find_browser() {
    const char* path = std::getenv("PATH");
    std::string folders = path == nullptr ? "/usr/bin" : path;
    // The bound is inclusive so that an empty last entry is looked at too; an empty entry gives a
    // bare name, which means the current folder. With "/a:/b" (size 5) start takes 0 and 3, then 6
    // ends the loop.
    for (std::size_t start = 0; start <= folders.size();) {
        // find gives npos after the last colon; min turns that into the end of the string.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Only the exact value 1 makes a browser compulsory; unset or any other value leaves the tests to
// be skipped.
bool browser_required() {
    const char* required = std::getenv("STUDY_REQUIRE_BROWSER");
    return required != nullptr && std::string(required) == "1";
}

std::string file_url(const std::filesystem::path& file) {
    return "file:///" + study::url_path(std::filesystem::absolute(file).relative_path());
}

// Counts matches that do not overlap. The part must not be empty, or the search would never move
// forward.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// --- A PNG read back, enough for a browser's screenshot ---------------------

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 0;           // 3 (RGB) or 4 (RGBA)
    std::vector<unsigned char> pixels;  // rows top down, no filter bytes
};

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and set all the higher bits. Bytes 00 00 03 E8 give 1000. The caller makes
    // sure that four bytes are there.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Picks whichever of left (a), above (b) and above left (c) is nearest to a + b - c. Ties go to a,
// then b, an order PNG fixes. For a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and
// 6, and the result is 20.
unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter of every row (PNG filter types 0-4).
bool unfilter(Image& image, const std::vector<unsigned char>& data) {
    const std::size_t stride = image.width * image.channels;
    image.pixels.assign(stride * image.height, 0);
    for (std::size_t y = 0; y < image.height; ++y) {
        // Each row of the data is one filter byte followed by stride bytes, hence the step of
        // stride + 1; the caller has checked that all rows are there.
        const unsigned char filter = data[y * (stride + 1)];
        const unsigned char* in = &data[y * (stride + 1) + 1];
        unsigned char* row = &image.pixels[y * stride];
        const unsigned char* above = y == 0 ? nullptr : row - stride;
        for (std::size_t i = 0; i < stride; ++i) {
            // The neighbours come from the output, already unfiltered, so rows must go top down
            // and bytes left to right. Left means the same channel of the previous pixel, and
            // neighbours outside the image count as 0.
            const int a = i >= image.channels ? row[i - image.channels] : 0;
            const int b = above != nullptr ? above[i] : 0;
            const int c = above != nullptr && i >= image.channels ? above[i - image.channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: predicted = paeth(a, b, c); break;
                default: return false;
            }
            // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
            row[i] = static_cast<unsigned char>(in[i] + predicted);
        }
    }
    return true;
}

// An 8-bit RGB or RGBA PNG without interlacing; nothing for anything else.
std::optional<Image> read_png(const std::string& bytes) {
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    Image image;
    std::string compressed;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes
    // besides its data. The checksum is not compared, and chunks of other types are stepped over.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) return std::nullopt;
        if (type == "IHDR") {
            image.width = big_endian(bytes, at + 8);
            image.height = big_endian(bytes, at + 12);
            // The header's data starts at at + 8: width, height, then depth at its byte 8, colour
            // type at 9 and interlace at 12.
            const int depth = bytes[at + 16], colour = bytes[at + 17], interlace = bytes[at + 20];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) return std::nullopt;
            image.channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so the pieces are joined
            // before inflating.
            compressed += bytes.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // One more byte per row for its filter: 1000 by 900 in RGB needs 3001 * 900 = 2,700,900 bytes.
    std::vector<unsigned char> data((image.width * image.channels + 1) * image.height);
    uLongf size = static_cast<uLongf>(data.size());
    // Zero channels means that no header was seen. Data too long for the buffer fails in
    // uncompress, data too short fails the size comparison, and only a full buffer reaches
    // unfilter.
    if (image.channels == 0 ||
        uncompress(data.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        size != data.size() || !unfilter(image, data)) {
        return std::nullopt;
    }
    return image;
}

// --- The browser ------------------------------------------------------------

class BrowserTest : public ReportStudyTest {
protected:
    void SetUp() override {
        ReportStudyTest::SetUp();
        browser_ = find_browser();
        if (!browser_) {
            // FAIL returns from SetUp, so the skip below is not reached. After either one
            // GoogleTest leaves the test body out, which is why browse can use browser_ unchecked.
            if (browser_required()) FAIL() << "STUDY_REQUIRE_BROWSER=1 but no chromium on PATH";
            GTEST_SKIP() << "no chromium on PATH";
        }
    }

    // chromium, headless, with a profile of its own that reaches for nothing on the network.
    RunResult browse(const std::vector<std::string>& what) const {
        std::vector<std::string> arguments = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                              "--disable-background-networking", "--disable-component-update",
                                              "--disable-sync",
                                              "--user-data-dir=" + (folder() / "browser-profile").string()};
        // The sandbox refuses to run as root.
        if (::geteuid() == 0) arguments.push_back("--no-sandbox");
        arguments.insert(arguments.end(), what.begin(), what.end());
        RunOptions options;
        options.folder = folder();
        return run_program(browser_->string(), arguments, options);
    }

    // Used as an argument of browse, so the page is written before the browser starts. A failed
    // report is noted with EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::string report_of_small_study() const {
        write_small_study();
        const RunResult report = study({"report"});
        EXPECT_EQ(report.exit_status, 0) << report.error_output;
        return file_url(folder() / "study.html");
    }

private:
    std::optional<std::filesystem::path> browser_;
};

TEST_F(BrowserTest, TheDomAfterLoadHoldsEveryCaseAndTheTitlesAsTyped) {
    const RunResult dom = browse({"--dump-dom", report_of_small_study()});
    ASSERT_EQ(dom.exit_status, 0) << dom.error_output;
    const std::string& page = dom.output;
    ASSERT_NE(page.find("</html>"), std::string::npos) << page;
    EXPECT_EQ(count_of(page, "class=\"curve\""), 2u) << "a curve for each case with a converted table";
    EXPECT_EQ(count_of(page, "<tr class=\"case\" "), 3u) << "a row for each case";
    // The title is text, as typed, and its script never ran.
    EXPECT_NE(page.find("<h1>&lt;script&gt;document.body.id='ran'&lt;/script&gt; &amp; \"R&amp;D\"</h1>"),
              std::string::npos);
    // The title's own tag is escaped to &lt;script and so does not add to this count.
    EXPECT_EQ(count_of(page, "<script"), 1u) << "the page's own script alone";
    EXPECT_NE(page.find("<body>"), std::string::npos) << "the body has no id: the title's script never ran";
    // The Shift_JIS title of a converted table, decoded (the browser writes UTF-8).
    EXPECT_NE(page.find(japanese_title_utf8), std::string::npos);
    EXPECT_EQ(page.find(japanese_title), std::string::npos);
}

TEST_F(BrowserTest, TheScreenshotIsNotBlank) {
    const std::filesystem::path shot = folder() / "shot.png";
    const RunResult result =
        browse({"--screenshot=" + shot.string(), "--window-size=1000,900", report_of_small_study()});
    ASSERT_EQ(result.exit_status, 0) << result.error_output;
    const std::optional<Image> image = read_png(read_file("shot.png"));
    ASSERT_TRUE(image) << "not a PNG of 8-bit RGB or RGBA";
    EXPECT_EQ(image->width, 1000u);
    std::size_t inked = 0;
    std::size_t blue = 0;  // the first curve's colour, #0072B2, and its antialiased shades
    std::set<std::uint32_t> colours;
    for (std::size_t at = 0; at + 2 < image->pixels.size(); at += image->channels) {
        const int r = image->pixels[at], g = image->pixels[at + 1], b = image->pixels[at + 2];
        colours.insert(static_cast<std::uint32_t>(r << 16 | g << 8 | b));
        // Ink is a mean channel value below 235: white (765) and a pale grey of 240 (720) stay
        // above the sum of 705, while #0072B2 gives 292.
        if (r + g + b < 3 * 235) ++inked;
        // Blue must lead both other channels, so no grey counts. #0072B2 is 0, 114, 178: 178
        // exceeds both 80 and 134.
        if (b > r + 80 && b > g + 20) ++blue;
    }
    const std::size_t all = image->pixels.size() / image->channels;
    EXPECT_GT(inked, all / 100) << "ink on at least 1% of the page";
    EXPECT_GT(colours.size(), 16u);
    EXPECT_GT(blue, 100u) << "the curve of the first case";
}

}  // namespace
}  // namespace study_testing
