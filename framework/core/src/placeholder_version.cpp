namespace fw {
const char* frameworkName() { return "fw"; }
}  // namespace fw
