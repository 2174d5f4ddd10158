// study report in a real browser: the page of a small study opened by a
// headless chromium, its DOM read back after load and a screenshot of it;
// then driven as a reader drives it (hover, click, sort, log, zoom) through
// the DevTools protocol by tests/study/browser/report_page.mjs, on Node.js
// with puppeteer-core (tests/study/browser/install.sh installs both).
// Without a browser, or without Node.js and puppeteer-core for the driven
// ones, these tests are skipped, unless STUDY_REQUIRE_BROWSER=1 says that
// this machine must have them.
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "study/report/chart.h"
#include "study/report/html.h"
#include "tests/study/report_study.h"

namespace study_testing {
namespace {

std::optional<std::filesystem::path> find_program(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    std::string folders = path == nullptr ? "/usr/bin" : path;
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        for (const char* name : names) {
            const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_browser() { return find_program({"chromium", "chromium-browser"}); }

// The driver of the browser, beside this source.
const std::filesystem::path driver_folder = std::filesystem::path(__FILE__).parent_path();

bool browser_required() {
    const char* required = std::getenv("STUDY_REQUIRE_BROWSER");
    return required != nullptr && std::string(required) == "1";
}

std::string file_url(const std::filesystem::path& file) {
    return "file:///" + study::url_path(std::filesystem::absolute(file).relative_path());
}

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
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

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
        const unsigned char filter = data[y * (stride + 1)];
        const unsigned char* in = &data[y * (stride + 1) + 1];
        unsigned char* row = &image.pixels[y * stride];
        const unsigned char* above = y == 0 ? nullptr : row - stride;
        for (std::size_t i = 0; i < stride; ++i) {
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
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) return std::nullopt;
        if (type == "IHDR") {
            image.width = big_endian(bytes, at + 8);
            image.height = big_endian(bytes, at + 12);
            const int depth = bytes[at + 16], colour = bytes[at + 17], interlace = bytes[at + 20];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) return std::nullopt;
            image.channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            compressed += bytes.substr(at + 8, length);
        }
        at += 12 + length;
    }
    std::vector<unsigned char> data((image.width * image.channels + 1) * image.height);
    uLongf size = static_cast<uLongf>(data.size());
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
        if (r + g + b < 3 * 235) ++inked;
        if (b > r + 80 && b > g + 20) ++blue;
    }
    const std::size_t all = image->pixels.size() / image->channels;
    EXPECT_GT(inked, all / 100) << "ink on at least 1% of the page";
    EXPECT_GT(colours.size(), 16u);
    EXPECT_GT(blue, 100u) << "the curve of the first case";
}

// --- The page as a reader uses it ------------------------------------------

class DrivenBrowserTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        node_ = find_program({"node", "nodejs"});
        const bool driver = std::filesystem::exists(driver_folder / "node_modules" / "puppeteer-core");
        if (!node_ || !driver) {
            const char* missing = !node_ ? "no node on PATH" : "no puppeteer-core: run tests/study/browser/install.sh";
            if (browser_required()) FAIL() << "STUDY_REQUIRE_BROWSER=1 but " << missing;
            GTEST_SKIP() << missing;
        }
    }

    // What the driver saw of `scenario` on the page: its result, after
    // checking that the page reached for nothing and reported no error.
    nlohmann::json drive(const std::string& scenario, const nlohmann::json& argument = nullptr,
                         const std::string& page = "study.html") const {
        std::vector<std::string> arguments = {(driver_folder / "report_page.mjs").string(), (folder() / page).string(),
                                              scenario};
        if (!argument.is_null()) arguments.push_back(argument.dump());
        RunOptions options;
        options.folder = folder();
        const RunResult run = run_program(node_->string(), arguments, options);
        EXPECT_EQ(run.exit_status, 0) << run.error_output;
        const nlohmann::json seen = nlohmann::json::parse(run.output, nullptr, false);
        if (seen.is_discarded()) {
            ADD_FAILURE() << "the driver printed no JSON: " << run.output << run.error_output;
            return {};
        }
        EXPECT_EQ(seen["requests"], nlohmann::json::array()) << "no request leaves the page";
        EXPECT_EQ(seen["page_errors"], nlohmann::json::array());
        if (scenario != "load") {
            EXPECT_EQ(seen["console"], nlohmann::json::array()) << "no console error or warning";
            EXPECT_EQ(seen["policy"], nlohmann::json::array()) << "the page's own script is allowed";
        }
        return seen;
    }

    // Three cases in the order 0.50, 0.10, 0.25 of 40 rows: x = row, y = k sin(row / 10) + k for k 3, 1, 2.
    void write_wave_study(const std::string& title = "Waves") const {
        write_case_list(title, {"0.50", "0.10", "0.25"});
        int k = 3;
        for (const char* stem : {"50", "10", "25"}) {
            std::vector<Row> rows;
            for (int row = 1; row <= 40; ++row) {
                char y[32];
                std::snprintf(y, sizeof y, "%.4f", k * std::sin(row / 10.0) + k);
                rows.push_back({std::to_string(row), std::to_string(row) + ".0000", y});
            }
            write_file(std::string("ff") + stem + "_32.csv", converted_table("wave", rows));
            k = k == 3 ? 1 : 2;
        }
        const RunResult report = study({"report"});
        ASSERT_EQ(report.exit_status, 0) << report.error_output;
    }

private:
    std::optional<std::filesystem::path> node_;
};

TEST_F(DrivenBrowserTest, NoRequestLeavesThePageAndItsPolicyHolds) {
    write_small_study();
    ASSERT_EQ(study({"report"}).exit_status, 0);
    const nlohmann::json seen = drive("load");
    const nlohmann::json& page = seen["result"];
    EXPECT_EQ(page["curves"], 2);
    EXPECT_EQ(page["points"], 1);
    EXPECT_EQ(page["rows"], 3);
    EXPECT_GT(page["controls"], 0) << "the page's script ran: it adds the controls";
    // The title's script is text; the body has no id; a script the policy does not allow never runs.
    EXPECT_EQ(page["heading"], "<script>document.body.id='ran'</script> & \"R&D\"");
    EXPECT_EQ(page["body_id"], "");
    EXPECT_TRUE(page["injected"].is_null());
    // The only report of the policy and the console: the script the test itself tried to add.
    EXPECT_EQ(seen["policy"], nlohmann::json::array({"script-src-elem inline"}));
    ASSERT_EQ(seen["console"].size(), 1u);
    EXPECT_NE(seen["console"][0].get<std::string>().find("Content Security Policy"), std::string::npos);
}

TEST_F(DrivenBrowserTest, HoverShowsTheNearestRowAsTheTableHasIt) {
    write_wave_study();
    // Row 16 of 0.25: x 16, y 2 sin(1.6) + 2 = 3.9991.
    const nlohmann::json seen = drive("hover", {{"role", "curves"}, {"x", 16}, {"y", 3.9991}});
    EXPECT_EQ(seen["result"]["tooltip"], "0.25 (value 0.25, no folder)\nrow 16: first 16.0000, second 3.9991");
    EXPECT_EQ(seen["result"]["hot"], nlohmann::json::array({"0.25"})) << "the curve under the pointer is highlighted";
    // In the response chart: 0.50's last row, 3 sin(4) + 3 = 0.7296.
    const nlohmann::json response = drive("hover", {{"role", "response"}, {"x", 0.5}, {"y", 0.7296}});
    EXPECT_EQ(response["result"]["tooltip"], "0.50 (value 0.5, no folder)\n0.7296 (row 40)");
}

TEST_F(DrivenBrowserTest, AClickIsolatesACaseAndASecondRestores) {
    write_wave_study();
    // Row 20 of 0.50: 3 sin(2) + 3 = 5.7279.
    const nlohmann::json seen = drive("isolate", {{"case", "0.50"}, {"x", 20}, {"y", 5.7279}});
    const nlohmann::json& shown = seen["result"]["shown"];
    ASSERT_EQ(shown.size(), 6u);
    // Three cases: few enough for a legend of labels. A curve, its legend
    // entry, its response point and its table row carry its label.
    const nlohmann::json alone = nlohmann::json::array({"0.50", "0.50", "0.50", "0.50"});
    for (const std::size_t isolated : {0u, 2u, 4u}) {
        EXPECT_EQ(shown[isolated], alone) << "by the legend, the table row, the curve: " << isolated;
        EXPECT_EQ(shown[isolated + 1].size(), 12u) << "all again: " << isolated;
    }
}

TEST_F(DrivenBrowserTest, TheTableSortsByValue) {
    write_wave_study();
    const nlohmann::json seen = drive("sort", "value");
    EXPECT_EQ(seen["result"]["before"], nlohmann::json::array({"0.50", "0.10", "0.25"}));
    EXPECT_EQ(seen["result"]["up"], nlohmann::json::array({"0.10", "0.25", "0.50"}));
    EXPECT_EQ(seen["result"]["down"], nlohmann::json::array({"0.50", "0.25", "0.10"}));
}

TEST_F(DrivenBrowserTest, TheLogSwitchOnlyWhereEveryShownValueIsPositive) {
    write_wave_study();
    nlohmann::json seen = drive("log");
    const nlohmann::json& result = seen["result"];
    EXPECT_EQ(result["before"]["log"], "");
    EXPECT_EQ(result["on"]["log"], "y");
    // Powers of ten and 2 and 5 between them on the y axis; the x axis as it was.
    std::set<std::string> y_ticks;
    for (const auto& label : result["on"]["y_ticks"]) y_ticks.insert(label.get<std::string>());
    for (const char* power : {"0.1", "1", "10"}) EXPECT_TRUE(y_ticks.count(power)) << power;
    EXPECT_EQ(result["x_clicked"]["log"], "xy");
    EXPECT_EQ(result["off"]["log"], "x");
    // A second value of 0: the y switch is off, and says why.
    write_case_list("Zero", {"0.10", "0.20"});
    write_file("ff10_32.csv", converted_table("t", {{"1", "1.0", "0.0"}, {"2", "2.0", "3.0"}}));
    write_file("ff20_32.csv", converted_table("t", {{"1", "1.0", "1.0"}, {"2", "3.0", "5.0"}}));
    ASSERT_EQ(study({"report"}).exit_status, 0);
    const nlohmann::json zero = drive("log")["result"]["before"];
    EXPECT_EQ(zero["disabled"], nlohmann::json::array({false, true})) << "log x allowed, log y not";
    EXPECT_EQ(zero["why"][1], "(log y: not every shown value is positive)");
}

TEST_F(DrivenBrowserTest, ADragZoomsAndADoubleClickReturns) {
    write_wave_study();
    const nlohmann::json seen = drive("zoom", {{"from", {10, 1}}, {"to", {30, 5}}});
    const nlohmann::json& result = seen["result"];
    EXPECT_NE(result["zoomed"], result["before"]);
    EXPECT_EQ(result["back"], result["before"]);
    EXPECT_EQ(result["still_all"].size(), 12u) << "a drag isolates nothing";
    // The x ticks of the zoomed chart lie between 10 and 30.
    for (const auto& label : result["zoomed"]) {
        const double value = std::stod(label.get<std::string>());
        if (value > 9.0) {
            EXPECT_LE(value, 30.0) << label;
        }
    }
}

TEST_F(DrivenBrowserTest, TheColoursFollowTheCaseValue) {
    std::vector<std::string> labels;
    for (int i = 0; i < 40; ++i) labels.push_back("0." + std::to_string(10 + (i * 37) % 90));  // values out of order
    write_case_list("Forty", labels);
    for (const std::string& label : labels) {
        write_file("ff" + label.substr(2) + "_32.csv", converted_table("t", {{"1", "1.0", label}, {"2", "2.0", "1.0"}}));
    }
    ASSERT_EQ(study({"report"}).exit_status, 0);
    nlohmann::json curves = drive("colours")["result"];
    ASSERT_EQ(curves.size(), 40u);
    std::vector<std::pair<double, double>> by_value;
    for (const auto& curve : curves) {
        const study::Rgb rgb = {curve["rgb"][0].get<unsigned char>(), curve["rgb"][1].get<unsigned char>(),
                                curve["rgb"][2].get<unsigned char>()};
        by_value.emplace_back(curve["value"].get<double>(), study::lightness(rgb));
    }
    std::sort(by_value.begin(), by_value.end());
    for (std::size_t i = 1; i < by_value.size(); ++i) {
        EXPECT_GT(by_value[i].second, by_value[i - 1].second) << "sorted by value, the lightness rises: " << i;
    }
}

TEST_F(DrivenBrowserTest, WithScriptsOffTheChartsAndTheTableAreThere) {
    write_wave_study();
    const nlohmann::json page = drive("noscript")["result"];
    EXPECT_EQ(page["curves"], 3);
    EXPECT_EQ(page["points"], 3);
    EXPECT_EQ(page["rows"], 3);
    EXPECT_EQ(page["controls"], 0);
    EXPECT_GT(page["legend"], 0) << "the colour bar";
}

TEST_F(DrivenBrowserTest, TheLargestStudyWithRandomFirstValuesStaysSmallAndWorks) {
    write_largest_study(true);
    ASSERT_EQ(study({"report"}).exit_status, 0);
    EXPECT_LT(std::filesystem::file_size(folder() / "study.html"), 2'500'000u);
    const nlohmann::json page = drive("load")["result"];
    EXPECT_EQ(page["curves"], 99);
    EXPECT_EQ(page["drawn"], 99);
    EXPECT_EQ(page["rows"], 99);
    // Somewhere in the middle of the cloud of points a row is near.
    const nlohmann::json hover = drive("hover", {{"role", "curves"}, {"x", 0}, {"y", 100}})["result"];
    ASSERT_TRUE(hover["tooltip"].is_string());
    EXPECT_NE(hover["tooltip"].get<std::string>().find("\nrow "), std::string::npos);
}

}  // namespace
}  // namespace study_testing
