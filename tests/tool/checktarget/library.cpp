// The shared library of the check target, with a value of its own. The value
// is reached through a function, as a copy of it in the executable's data
// would not be in the library.
namespace {
float libraryValue = 2.5f;
}

extern "C" __attribute__((visibility("default"))) float *zrvt_library_value()
{
    return &libraryValue;
}
