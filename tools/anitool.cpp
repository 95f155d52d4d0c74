// anitool: inspect, extract, create and edit ANI files. (Placeholder until the commands land.)
#include <cstdio>

int main() {
    std::puts("anitool");
    return 0;
}
