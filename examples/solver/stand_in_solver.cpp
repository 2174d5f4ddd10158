// A stand-in for the external analysis solver, so that the example study
// can be walked end to end. Started in a case folder with the file list as
// its argument, as the per-case batch starts the real solver, it reads:
//   "  5 =" the solver input file,  " 13 =" the title,  "999 =" the result
//   file prefix, to which it adds "32";
// takes the load factor from columns 21-30 of the second "MTRX" line of the
// input file and writes a result table: a title line with the row count in
// columns 1-5, then one row per station: its number (columns 1-5), the
// station's position and the beam's deflection there (ten columns each).
// Not part of the product; it knows nothing of the real solver's physics.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> read_lines(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string value_after_key(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return {};
}

double load_factor(const std::vector<std::string>& input) {
    int matrix_lines = 0;
    for (const std::string& line : input) {
        if (line.compare(0, 4, "MTRX") == 0 && ++matrix_lines == 2) {
            return line.size() > 20 ? std::stod(line.substr(20, 10)) : 0.0;
        }
    }
    return 0.0;
}

std::string row(int station, double position, double deflection) {
    char text[64];
    std::snprintf(text, sizeof text, "%5d%10.2f%10.4f", station, position, deflection);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: stand_in_solver FILE_LIST\n";
        return 2;
    }
    const std::vector<std::string> file_list = read_lines(argv[1]);
    const std::string input_name = value_after_key(file_list, "  5 =");
    const std::string title = value_after_key(file_list, " 13 =");
    const std::string result_name = value_after_key(file_list, "999 =") + "32";
    const std::vector<std::string> input = read_lines(input_name);
    if (input.empty()) {
        std::cerr << "stand_in_solver: cannot read " << input_name << "\n";
        return 1;
    }

    // Tip load on a cantilever of 500 mm: w(x) = P x^2 (3L - x) / (6 E I).
    const double length = 500.0;
    const double tip_load = 100.0 * load_factor(input);
    const double stiffness = 210000.0 * 2.0e4;
    constexpr int stations = 5;
    std::ofstream out(result_name, std::ios::binary);
    char count[8];
    std::snprintf(count, sizeof count, "%5d", stations);
    out << count << ' ' << title << "\r\n";
    for (int station = 1; station <= stations; ++station) {
        const double x = length * station / stations;
        const double w = tip_load * x * x * (3.0 * length - x) / (6.0 * stiffness);
        out << row(station, x, -w) << "\r\n";
    }
    std::cout << "stand-in solver: " << input_name << " -> " << result_name << "\n";
    return 0;
}
