#include "app/MailingModule.h"

#include "app/MailingParts.h"
#include "app/ModuleLoader.h"

namespace
{
ModuleLoader& module()
{
    static ModuleLoader loader(QStringLiteral("corvane-mailing.so"),
                               QStringLiteral("No se pueden cargar los envíos, las listas y las cuentas (%1): %2"));
    return loader;
}
} // namespace

void MailingModule::loadThen(QObject* context, const std::function<void()>& ready)
{
    // The libraries' process-wide set-up runs before the module has a thread or window of its own.
    module().loadThen(
        context, [] { reinterpret_cast<void (*)()>(module().entry("corvaneMailingInit"))(); }, ready);
}

MailingParts MailingModule::parts()
{
    MailingParts parts;
    reinterpret_cast<void (*)(MailingParts*)>(module().entry("corvaneMailingParts"))(&parts);
    return parts;
}
