// A library that leaves a file when it is loaded, named by CORVANE_PROBE_FILE: the tests show with
// it that a stored list definition never gets a library of its choosing loaded.
#include <cstdio>
#include <cstdlib>

namespace
{
__attribute__((constructor)) void leaveMark()
{
    if (const char* path = std::getenv("CORVANE_PROBE_FILE")) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fclose(f);
        }
    }
}
} // namespace
