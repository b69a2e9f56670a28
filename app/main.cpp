// The executable: until the window shell exists it states what it is and exits.
#include <cstdio>

int main() {
    std::puts("Pelisto: the scan libraries are built; the window shell is not yet part of this build.");
    return 0;
}
