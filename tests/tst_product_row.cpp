#include "guiless_test_main.h"
#include "product_row.h"

#include <QTest>

class TestProductRow : public QObject
{
    Q_OBJECT

private slots:
    void column_names_are_grouped_by_language()
    {
        const QStringList names = product_column_names();
        QCOMPARE(names.size(), PRODUCT_COLUMN_COUNT);
        QCOMPARE(names.first(), QStringLiteral("ID towaru"));
        QCOMPARE(
            names.mid(1, 4),
            QStringList({ QStringLiteral("Nazwa (pol)"), QStringLiteral("Opis krótki (pol)"),
                          QStringLiteral("Opis długi (pol)"), QStringLiteral("Nazwa (eng)") }));
        QCOMPARE(names.last(), QStringLiteral("Opis długi (spa)"));
    }
};

VELMORA_GUILESS_TEST_MAIN(TestProductRow)
#include "tst_product_row.moc"
