// Running block expressions.
#include "shell/expression_block.h"

#include "core/stream.h"

namespace qelt
{
namespace
{

// Calls staticType during static initialisation, so the "Block" type object exists before anything
// looks it up.
[[maybe_unused]] const cComponentType& registered = cExpressionBlock::staticType();

} // namespace

cComponentType& cExpressionBlock::staticType()
{
    // The factory ignores its name argument and makes an empty block; cExpression is given as the
    // parent type.
    static cComponentType type("Block", &cExpression::staticType(),
                               [](const std::string&) -> cComponent*
                               { return new cExpressionBlock; });
    return type;
}

// Statements are read as they arrive, so a damaged count reserves nothing.
void cExpressionBlock::serialise(cStream& stream)
{
    cExpression::serialise(stream);
    if (!stream.isLoading())
    {
        stream.writeCount(static_cast<uint32_t>(statements_.size()));
        for (const cRef<cExpression>& statement : statements_)
            stream.writeExpression(statement.get());
        stream.endList();
        return;
    }
    // Statements are gathered in a local list and then replace statements_ whole; when the stream
    // fails partway, the shorter list read so far still replaces the old one.
    std::vector<cRef<cExpression>> statements;
    for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        statements.emplace_back(stream.readExpression(nullptr));
    stream.endList();
    statements_ = std::move(statements);
}

bool cExpressionBlock::execute()
{
    // When the depth guard does not allow another level, nothing runs and the block fails.
    const cExpressionRunDepth depth;
    if (!depth.allowed())
        return false;
    // Each statement is held while it runs, in case it changes this block.
    for (std::size_t i = 0; i < statements_.size(); ++i)
    {
        const cRef<cExpression> statement = statements_[i];
        // Null statements are skipped; the first failing statement ends the block, so with three
        // statements where the second fails, the third never runs.
        if (statement && !statement->execute())
            return false;
    }
    return true;
}

bool cExpressionBlock::executeWith(cEvent* event)
{
    const cExpressionRunDepth depth;
    if (!depth.allowed())
        return false;
    // The same as execute, except that each statement is given the event.
    for (std::size_t i = 0; i < statements_.size(); ++i)
    {
        const cRef<cExpression> statement = statements_[i];
        if (statement && !statement->executeWith(event))
            return false;
    }
    return true;
}

} // namespace qelt
