// LeakSanitizer reads this hook at start. Two leaks in system libraries are not ours:
// - c-ares 1.18, which gRPC uses to resolve "localhost", keeps a copy of the looked-up name that
//   it never frees;
// - when a TLS handshake fails while the process ends, gRPC's transport threads can still hold
//   OpenSSL session objects, which are then reported from inside libcrypto.
// Compiled into every test, fuzz and test-server program, so none needs a suppression file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcares.so\n"
         "leak:libcrypto.so\n";
}
