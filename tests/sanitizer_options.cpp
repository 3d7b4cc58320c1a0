// The sanitizers' settings for the test programs of a sanitizer tree.
//
// Leak checking is off: LeakSanitizer stops the process's threads with
// ptrace at exit, and where a container forbids ptrace it fails every
// program at its end (the tests' discovery at build time first), whatever
// the code does. What this tree is for is overruns and undefined behaviour;
// a caller growing the door's memory is the hostile tests' business.
// UndefinedBehaviorSanitizer says where it stopped.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
