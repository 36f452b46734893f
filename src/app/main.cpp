// Entry point of the Tavlo client.

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::fputs("Tavlo: the main window is not built yet. The protocol engine and its tools are "
               "being put together first; see README.md.\n",
               stdout);
    return 0;
}
