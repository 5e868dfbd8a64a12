/*
 * Measures the time of 10,000 Translate calls against the shipped language table with the English
 * culture. Three of the texts are known and one has no row, so both the hit path and the miss path
 * are timed.
 */
#include "platform/text/TextTable.h"
#include "tests/common/TestPaths.h"

#include <benchmark/benchmark.h>

// Translate of 10,000 texts from the shipped table, a mix of known and unknown texts.
static void BM_Translate10000(benchmark::State& state)
{
    TextTable::instance().load(testpaths::idiomaDatabase());
    TextTable::instance().setCultureName(QStringLiteral("English"));
    QStringList texts = {QStringLiteral("Crear campaña"), QStringLiteral("Enviar campaña"), QStringLiteral("Aceptar"),
                         QStringLiteral("Texto que no está en la tabla")};
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // Cycling i % 4 gives each text 2,500 calls per iteration. DoNotOptimize stops the
            // unused result from being optimised away.
            benchmark::DoNotOptimize(Translate(texts.at(i % texts.size())));
        }
    }
}
BENCHMARK(BM_Translate10000)->Unit(benchmark::kMillisecond);
