}
:rm x
void more() {