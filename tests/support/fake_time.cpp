// Preloaded into gpg1 to date what it makes: time() answers ZIFRAN_FAKE_TIME
// (seconds since the epoch), the same second however long the run takes.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* out)
{
    const char* text = std::getenv("ZIFRAN_FAKE_TIME");
    const std::time_t now = text ? static_cast<std::time_t>(std::strtoll(text, nullptr, 10)) : 0;
    if (out)
        *out = now;
    return now;
}
