// Stands in for a newer build of the application in the update tests: it prints the version it was
// built as, so a test sees which program a restart started.
#include <cstdio>

int main() {
    std::puts(PROBE_VERSION);
    return 0;
}
