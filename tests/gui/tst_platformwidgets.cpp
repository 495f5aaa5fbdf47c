#include <QTest>
class Placeholder : public QObject {
    Q_OBJECT
private slots:
    void nothingYet() { QSKIP("not written yet"); }
};
QTEST_MAIN(Placeholder)
#include "tst_platformwidgets.moc"
