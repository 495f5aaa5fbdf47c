// The least a Qt program shows: one empty top-level window at a given place
// and size. With "line-edit" the window holds one line box with a word in
// it, the least a window showing text needs, against which the main window's
// start-up is measured.
//   bare_window LEFT TOP WIDTH HEIGHT [line-edit]
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "line-edit") == 0)) {
        std::fprintf(stderr, "usage: bare_window LEFT TOP WIDTH HEIGHT [line-edit]\n");
        return 2;
    }
    QWidget window;
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 6)
        new QLineEdit(QStringLiteral("Quake"), &window);
    window.show();
    return app.exec();
}
