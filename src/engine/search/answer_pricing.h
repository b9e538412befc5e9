#pragma once

#include <QByteArray>

// What reading an answer's JSON text costs of its run's memory at most, told from its bytes
// before it is read, so that a worker pays for it before it holds a parser.
struct AnswerPrice
{
    // What the page's records take at most.
    qint64 records_room = 0;
    // The records, the parser's buffers and the text together.
    qint64 reading_cost = 0;
};

AnswerPrice price_of(const QByteArray &json);
