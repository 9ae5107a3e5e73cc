// LeakSanitizer reads this hook at start. c-ares 1.18, which gRPC uses to resolve "localhost",
// keeps a copy of the looked-up name that it never frees; every test that connects to the test
// server by its host name would otherwise fail the leak check for it. Compiled into each program
// that links kel_testing, so no program needs its own suppression file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcares.so\n";
}
