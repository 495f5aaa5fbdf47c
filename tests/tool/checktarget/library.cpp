// The shared library of the check target (a DLL on Windows), with a value of
// its own. The value is reached through a function, as a copy of it in the
// executable's data would not be in the library.
#ifdef _WIN32
#define ZRVT_EXPORT __declspec(dllexport)
#else
#define ZRVT_EXPORT __attribute__((visibility("default")))
#endif

namespace {
float libraryValue = 2.5f;
}

extern "C" ZRVT_EXPORT float *zrvt_library_value()
{
    return &libraryValue;
}
