// Built for 32 bits at configure time and run once: whether this kernel runs 32-bit programs.
int main() {
  return 0;
}
