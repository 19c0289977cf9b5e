// vok-sfx: the console self-extractor for Linux.
int main() { return 1; }
