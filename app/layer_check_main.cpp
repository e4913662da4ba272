// Links one layer whole with the layers below it; see the layer libraries in CMakeLists.txt.
int main() { return 0; }
