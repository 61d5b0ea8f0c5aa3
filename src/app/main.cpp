// The GUI's entry point (the main window comes with the desktop application).
int main() { return 0; }
