// Prints each of its arguments on a line of its own, each byte as two hex
// digits, as the C run-time library split its command line: what a program
// started with study's quoting of a command line receives.
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* c = argv[i]; *c != '\0'; ++c) std::printf("%02x", static_cast<unsigned char>(*c));
        std::printf("\n");
    }
    return 0;
}
