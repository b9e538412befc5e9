/*
 * Checks the names product_column_names() gives: how many there are, the ID in front, and their
 * order by language.
 */
#include "product_row.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProductRow : public QObject
{
    Q_OBJECT

private slots:
    void column_names_are_grouped_by_language()
    {
        const QStringList names = product_column_names();
        QCOMPARE(names.size(), PRODUCT_COLUMN_COUNT);
        QCOMPARE(names.first(), u"ID towaru"_s);
        // One language's name, short and long description stand together, so the fourth name after
        // the ID already starts English.
        QCOMPARE(names.mid(1, 4),
                 QStringList({ u"Nazwa (pol)"_s, u"Opis krótki (pol)"_s, u"Opis długi (pol)"_s,
                               u"Nazwa (eng)"_s }));
        QCOMPARE(names.last(), u"Opis długi (spa)"_s);
    }
};

VELMORA_TEST_MAIN(TestProductRow, QCoreApplication)
#include "tst_product_row.moc"
