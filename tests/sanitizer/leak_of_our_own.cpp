// Leaks one block on purpose: the sanitizer suite expects LeakSanitizer to
// report it, with the same suppressions as every other test.
#include <cstdlib>

void *volatile held;

int main()
{
    held = std::malloc(64);
    held = nullptr;
    return 0;
}
