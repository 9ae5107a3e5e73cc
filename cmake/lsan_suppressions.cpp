// LeakSanitizer reads this hook at start. c-ares 1.18, which gRPC uses to resolve "localhost",
// keeps a copy of the looked-up name that it never frees; every program that connects to a
// server by its host name would otherwise fail the leak check for it. Compiled into every test,
// fuzz and test-server program, so none needs a suppression file of its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcares.so\n"; }
