// In the sanitizer build, a function's frame stays poisoned after it has returned: a callback that still writes
// into a finished call (a plug-in's late answer, a posted completion) is then caught where it happens.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}
#endif
