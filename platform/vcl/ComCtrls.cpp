/*
 * Keeps the nodes of a tree view and shows them to a QTreeView through TTreeNodesModel, whose
 * indexes carry the node itself, so row, parent and children come from fields stored in each node.
 * Appending changes the node lists at once, but the row counts the model reports (FAnnounced per
 * node, FTopAnnounced for the top level) trail behind until Announce tells the view, with one
 * insertion per waiting parent. Small trees are announced node by node. Larger ones are announced
 * by one queued call, and sooner if a model query, a view event or View() settles them first.
 * Delete announces before it removes a row, and Clear drops pending work and resets the model.
 * TTreeView wires widget, model, event filters and selection signal together, and passes selection
 * changes and double clicks through Dispatch to OnChange and OnDblClick.
 */
#include "ComCtrls.h"

#include "QtControls.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

namespace vcl {

// The nodes as Qt sees them: each index points straight at its node, whose parent and
// position are stored, so no lookup walks the tree. Qt sees only the rows it was told about;
// anyone who asks before the nodes added since are announced gets them announced first.
class TTreeNodesModel : public QAbstractItemModel {
public:
    explicit TTreeNodesModel(TTreeNodes* Nodes) : FNodes(Nodes) {}

    // Gives back the node that IndexOf or index stored as the index's internal pointer.
    static TTreeNode* NodeOf(const QModelIndex& Index) {
        return static_cast<TTreeNode*>(Index.internalPointer());
    }
    // The row is the node's stored FIndex, so no search is made; a null node gives the invalid
    // index, which Qt takes for the invisible root of the top level.
    QModelIndex IndexOf(const TTreeNode* Node) const {
        return Node ? createIndex(Node->FIndex, 0, const_cast<TTreeNode*>(Node)) : QModelIndex();
    }

    QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override {
        Settle();
        TTreeNode* parent = Parent.isValid() ? NodeOf(Parent) : nullptr;
        // Bounds come from the announced count, not the list size, so Qt is never handed a row it
        // has not been told of.
        if (Column != 0 || Row < 0 || Row >= FNodes->AnnouncedCount(parent))
            return {};
        const std::vector<TTreeNode*>& list = parent ? parent->FChildren : FNodes->FTopLevel;
        return createIndex(Row, 0, list[size_t(Row)]);
    }
    // A top-level node has a null FParent, so its parent is the invalid root index.
    QModelIndex parent(const QModelIndex& Child) const override {
        return Child.isValid() ? IndexOf(NodeOf(Child)->FParent) : QModelIndex();
    }
    int rowCount(const QModelIndex& Parent) const override {
        Settle();
        if (!Parent.isValid())
            return FNodes->FTopAnnounced;
        // Only column 0 has children, and only as many as have been announced.
        return Parent.column() == 0 ? NodeOf(Parent)->FAnnounced : 0;
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& Parent) const override { return rowCount(Parent) > 0; }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Index.isValid() && (Role == Qt::DisplayRole || Role == Qt::ToolTipRole))
            return NodeOf(Index)->FText;
        return {};
    }

    // Watches the view and its viewport: whatever the view is about to do, it does on the
    // whole tree.
    bool eventFilter(QObject*, QEvent*) override {
        // Settles pending nodes on every event of the view and its viewport; returning false lets
        // each event go on as usual.
        Settle();
        return false;
    }

    void BeginInsert(TTreeNode* Parent, int First, int Last) {
        // A null Parent gives the root index, so top-level rows use the same path.
        beginInsertRows(IndexOf(Parent), First, Last);
    }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(TTreeNode* Node) {
        // Must run before the node leaves its list: IndexOf and the row both read FParent and
        // FIndex.
        beginRemoveRows(IndexOf(Node->FParent), Node->FIndex, Node->FIndex);
    }
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void TextChanged(TTreeNode* Node) {
        const QModelIndex i = IndexOf(Node);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    }

private:
    // Const so that index and rowCount can call it; it changes the nodes through the stored
    // pointer.
    void Settle() const { FNodes->Announce(); }

    TTreeNodes* FNodes;
};

// The tree's window: reports double clicks to the control.
class TTreeViewWidget : public QTreeView {
public:
    // Back pointer to the control; the control's destructor sets it to null so that later double
    // clicks are no longer reported.
    TTreeView* FTree = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override {
        // The base handler runs first, so the node under the mouse is already selected when
        // DblClick runs.
        QTreeView::mouseDoubleClickEvent(Event);
        if (FTree && Event->button() == Qt::LeftButton) {
            // The lambda captures the control pointer, not the widget.
            TTreeView* tree = FTree;
            TControl::Dispatch([tree] { tree->DblClick(); });
        }
    }
};

namespace {
// Up to this many nodes, each one is announced as it is added.
constexpr int AnnouncedOneByOne = 64;

// Counts the node and all its descendants, e.g. a node with two children, one of which has a
// child, gives 4; recursion is as deep as the subtree.
int SubtreeSize(const TTreeNode* Node) {
    int size = 1;
    for (int i = 0; i < Node->Count(); ++i)
        size += SubtreeSize(Node->Item(i));
    return size;
}

// Runs while the library loads, so form descriptions can create a TTreeView by name and bind
// OnChange handlers by name.
const bool registered = [] {
    RegisterClass<TTreeView>();
    RegisterEventType<TTVChangedEvent>();
    return true;
}();
} // namespace

// ---- TTreeNode

TTreeNode::TTreeNode(TTreeNodes* Owner, TTreeNode* Parent, int Index, String Text)
    : FOwner(Owner), FParent(Parent), FIndex(Index), FText(std::move(Text)) {}

// Frees the whole subtree; it neither renumbers siblings nor tells the model, which is left to
// TTreeNodes.
TTreeNode::~TTreeNode() {
    for (TTreeNode* child : FChildren)
        delete child;
}

const std::vector<TTreeNode*>& TTreeNode::Siblings() const {
    // Top-level nodes share FTopLevel as their sibling list.
    return FParent ? FParent->FChildren : FOwner->FTopLevel;
}

void TTreeNode::SetText(const String& Value) {
    if (Value == FText)
        return;
    FText = Value;
    // A node the view has not met yet shows its text when it does.
    if (FOwner->Announced(this))
        FOwner->FModel->TextChanged(this);
}

TTreeNode* TTreeNode::Item(int Index) const {
    // E.g. with three children, Index 3 raises with the range "(0..2)".
    if (Index < 0 || Index >= Count())
        throw EInvalidOperation(
            QStringLiteral("Tree node index %1 out of bounds (0..%2)").arg(Index).arg(Count() - 1));
    return FChildren[size_t(Index)];
}

int TTreeNode::Level() const {
    int level = 0;
    // Walks up to the top, so the cost grows with depth; a top-level node is level 0.
    for (const TTreeNode* p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

TTreeNode* TTreeNode::GetFirstChild() const {
    return FChildren.empty() ? nullptr : FChildren.front();
}

TTreeNode* TTreeNode::GetLastChild() const {
    return FChildren.empty() ? nullptr : FChildren.back();
}

TTreeNode* TTreeNode::GetNextSibling() const {
    const std::vector<TTreeNode*>& list = Siblings();
    // Relies on FIndex being the node's position, which Delete keeps current by renumbering.
    return size_t(FIndex) + 1 < list.size() ? list[size_t(FIndex) + 1] : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    return FIndex > 0 ? Siblings()[size_t(FIndex) - 1] : nullptr;
}

TTreeNode* TTreeNode::GetNext() const {
    // Depth first: the first child, else the next sibling of the node or of the nearest ancestor
    // that has one; after the last node of the tree this is null.
    if (!FChildren.empty())
        return FChildren.front();
    for (const TTreeNode* n = this; n; n = n->FParent)
        if (TTreeNode* sibling = n->GetNextSibling())
            return sibling;
    return nullptr;
}

bool TTreeNode::Expanded() const {
    // View() announces first, so the row of this node is known to Qt before it is asked.
    return FOwner->FOwner->View()->isExpanded(FOwner->FModel->IndexOf(this));
}

void TTreeNode::Expand(bool Recurse) {
    QTreeView* view = FOwner->FOwner->View();
    const QModelIndex index = FOwner->FModel->IndexOf(this);
    if (Recurse)
        view->expandRecursively(index);
    else
        view->expand(index);
}

void TTreeNode::Collapse(bool Recurse) {
    QTreeView* view = FOwner->FOwner->View();
    // Qt collapses one index only, so with Recurse each descendant is collapsed in turn.
    view->collapse(FOwner->FModel->IndexOf(this));
    if (Recurse)
        for (TTreeNode* child : FChildren)
            child->Collapse(true);
}

bool TTreeNode::Selected() const {
    return FOwner->FOwner->Selected() == this;
}

void TTreeNode::MakeVisible() {
    QTreeView* view = FOwner->FOwner->View();
    // Ancestors are expanded from the nearest up, then the node is scrolled to without touching
    // the selection.
    for (TTreeNode* p = FParent; p; p = p->FParent)
        view->expand(FOwner->FModel->IndexOf(p));
    view->scrollTo(FOwner->FModel->IndexOf(this), QAbstractItemView::EnsureVisible);
}

void TTreeNode::Delete() {
    FOwner->Delete(this);
}

// ---- TTreeNodes

TTreeNodes::TTreeNodes(TTreeView* Owner) : FOwner(Owner), FModel(new TTreeNodesModel(this)) {
    // Parented to the node container, so the model is destroyed with it.
    FModel->setParent(this);
}

TTreeNodes::~TTreeNodes() {
    // Frees every node without telling the model.
    for (TTreeNode* n : FTopLevel)
        delete n;
    FTopLevel.clear();
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    return FTopLevel.empty() ? nullptr : FTopLevel.front();
}

void TTreeNodes::CheckNode(const TTreeNode* Node, const char* Operation) const {
    // A null node passes; Add and AddChild take null for the top level.
    if (Node && Node->FOwner != this)
        throw EInvalidOperation(
            QStringLiteral("%1: the node belongs to another tree").arg(QLatin1String(Operation)));
}

TTreeNode* TTreeNodes::Append(TTreeNode* Parent, const String& S) {
    std::vector<TTreeNode*>& list = Parent ? Parent->FChildren : FTopLevel;
    bool& queued = Parent ? Parent->FQueued : FTopQueued;
    // A parent joins FPendingParents once per wait, marked by FQueued; the top level is marked by
    // FTopQueued alone.
    if (!queued && Parent)
        FPendingParents.push_back(Parent);
    queued = true;
    // The index is the list size, so the new node goes last and FIndex matches its position.
    auto* node = new TTreeNode(this, Parent, int(list.size()), S);
    try {
        list.push_back(node);
    } catch (...) {
        // If the list cannot grow, the node is freed and FCount stays as it was.
        delete node;
        throw;
    }
    ++FCount;
    // A small tree reaches the view node by node, as each is added. Past that, the view is told
    // at the latest once the current event is handled: a tree filled in one go costs it one
    // insertion per parent, not one per node.
    if (FCount <= AnnouncedOneByOne && !FAnnouncing) {
        Announce();
    } else if (!FAnnouncePosted) {
        FAnnouncePosted = true;
        // Bound to FModel, so Qt drops the call if the model is destroyed first.
        QMetaObject::invokeMethod(
            FModel,
            [this] {
                FAnnouncePosted = false;
                Announce();
            },
            Qt::QueuedConnection);
    }
    return node;
}

bool TTreeNodes::Announced(const TTreeNode* Node) const {
    // A node is known when every node on its path up has an index below its parent's announced
    // count, e.g. index 3 under a parent with 3 announced is not; null is the root and always
    // known.
    for (const TTreeNode* n = Node; n; n = n->FParent)
        if (n->FIndex >= (n->FParent ? n->FParent->FAnnounced : FTopAnnounced))
            return false;
    return true;
}

void TTreeNodes::Announce() {
    // Does nothing when it is already running or nothing waits.
    if (FAnnouncing || (!FTopQueued && FPendingParents.empty()))
        return;
    FAnnouncing = true;
    // Clears FAnnouncing on every way out, including an exception from a model handler.
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{FAnnouncing};
    // The view is told about the new rows of parents it knows. A parent it does not know lies
    // inside such rows and arrives with all its children. Counts change only for parents the
    // view does not know, so whether a later one is known is still judged right.
    struct Insertion {
        TTreeNode* Parent;
        int First;
    };
    std::vector<Insertion> insertions;
    // Top-level rows come first, starting after the rows Qt already has.
    if (FTopQueued)
        insertions.push_back({nullptr, FTopAnnounced});
    for (TTreeNode* parent : FPendingParents) {
        parent->FQueued = false;
        if (Announced(parent))
            insertions.push_back({parent, parent->FAnnounced});
        else
            parent->FAnnounced = parent->Count();
    }
    FPendingParents.clear();
    FTopQueued = false;
    for (const Insertion& insertion : insertions) {
        const int count = insertion.Parent ? insertion.Parent->Count() : int(FTopLevel.size());
        // E.g. a parent with 2 announced children and Count 5 gets rows 2 to 4; the count is set
        // between begin and end, so rowCount reports the new rows as endInsertRows completes.
        FModel->BeginInsert(insertion.Parent, insertion.First, count - 1);
        AnnouncedCount(insertion.Parent) = count;
        FModel->EndInsert();
    }
}

TTreeNode* TTreeNodes::Add(TTreeNode* Node, const String& S) {
    CheckNode(Node, "Add");
    // A sibling of Node shares its parent; null goes to the top level.
    return Append(Node ? Node->FParent : nullptr, S);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Node, const String& S) {
    CheckNode(Node, "AddChild");
    return Append(Node, S);
}

void TTreeNodes::RefuseWhileAnnouncing(const char* Operation) const {
    // The view is between the two halves of an insertion: a removal now would tell it of rows
    // it has not been given yet.
    if (FAnnouncing)
        throw EInvalidOperation(
            QStringLiteral("%1: the tree view is being told about new nodes; remove nodes after "
                           "that, not from a handler of it")
                .arg(QLatin1String(Operation)));
}

void TTreeNodes::ForgetPending() {
    // Clears the flags, so the next Append queues its parent again; announced counts stay.
    for (TTreeNode* parent : FPendingParents)
        parent->FQueued = false;
    FPendingParents.clear();
    FTopQueued = false;
}

void TTreeNodes::Delete(TTreeNode* Node) {
    if (!Node)
        return;
    CheckNode(Node, "Delete");
    RefuseWhileAnnouncing("Delete");
    // Announces first, so every row in the path and its siblings is known to Qt before one is
    // removed.
    Announce();
    // Measured before the subtree is freed, to take it off FCount.
    const int removed = SubtreeSize(Node);
    std::vector<TTreeNode*>& list = Node->FParent ? Node->FParent->FChildren : FTopLevel;
    FModel->BeginRemove(Node);
    list.erase(list.begin() + Node->FIndex);
    // Renumbers the siblings after the removed node, so the cost follows how many come after it.
    for (size_t i = size_t(Node->FIndex); i < list.size(); ++i)
        list[i]->FIndex = int(i);
    // Matches the row count Qt expects once the removal ends.
    --AnnouncedCount(Node->FParent);
    FCount -= removed;
    FModel->EndRemove();
    // Freed only after the model has finished the removal.
    delete Node;
}

void TTreeNodes::Clear() {
    RefuseWhileAnnouncing("Clear");
    // Nodes the view never met go without a word: the reset covers them.
    ForgetPending();
    // The reset covers every row, so announced counts below the top level go with their nodes.
    FModel->BeginReset();
    for (TTreeNode* n : FTopLevel)
        delete n;
    FTopLevel.clear();
    FCount = 0;
    FTopAnnounced = 0;
    FModel->EndReset();
}

void TTreeNodes::BeginUpdate() {
    // Nested calls count up; only the outermost pair turns painting off and on, and an EndUpdate
    // with no BeginUpdate does nothing.
    if (FUpdating++ == 0)
        FOwner->FView->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
    if (FUpdating > 0 && --FUpdating == 0)
        FOwner->FView->setUpdatesEnabled(true);
}

// ---- TTreeView

TTreeView::TTreeView(TComponent* AOwner)
    : TWinControl(AOwner, NewWidget<TTreeViewWidget>()), Items(new TTreeNodes(this)),
      FView(static_cast<QTreeView*>(Widget())) {
    Items->setParent(this);
    // Lets the widget report double clicks to this control.
    static_cast<TTreeViewWidget*>(FView)->FTree = this;
    FView->setHeaderHidden(true);
    FView->setUniformRowHeights(true);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setIndentation(19);
    // The model shows Items, whose nodes are announced to it as described above.
    FView->setModel(Items->FModel);
    // Filters on both the view and its viewport, so any event either one gets settles the nodes
    // first.
    FView->installEventFilter(Items->FModel);
    FView->viewport()->installEventFilter(Items->FModel);
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
    // Only a selection that lands on a node runs OnChange; clearing the selection does not.
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (TTreeNode* node = Selected())
            Dispatch([this, node] { Change(node); });
    });
}

TTreeView::~TTreeView() {
    // A view on its way out is told nothing more: nodes it never met go without a word.
    Items->ForgetPending();
    if (FView) {
        FView->removeEventFilter(Items->FModel);
        FView->viewport()->removeEventFilter(Items->FModel);
        // Cuts the selection signal and the widget's back pointer, so neither reaches this control
        // once it is gone.
        QObject::disconnect(FView->selectionModel(), nullptr, this, nullptr);
        static_cast<TTreeViewWidget*>(FView)->FTree = nullptr;
    }
}

QTreeView* TTreeView::View() const {
    // Announces before handing the view out, so what it is asked covers every node added.
    Items->Announce();
    return FView;
}

void TTreeView::FullExpand() {
    View()->expandAll();
}

void TTreeView::FullCollapse() {
    View()->collapseAll();
}

TTreeNode* TTreeView::Selected() const {
    const QModelIndexList selected = View()->selectionModel()->selectedIndexes();
    // The selection mode is single, so the first selected index is the only one.
    return selected.isEmpty() ? nullptr : TTreeNodesModel::NodeOf(selected.first());
}

void TTreeView::SetSelected(TTreeNode* Node) {
    Items->CheckNode(Node, "Selected");
    if (!Node) {
        View()->selectionModel()->clearSelection();
        return;
    }
    // ClearAndSelect moves both the current index and the selection, which fires selectionChanged
    // and so OnChange.
    View()->selectionModel()->setCurrentIndex(Items->FModel->IndexOf(Node),
                                              QItemSelectionModel::ClearAndSelect);
}

int TTreeView::Indent() const {
    return FView->indentation();
}

void TTreeView::SetIndent(int Value) {
    FView->setIndentation(Value);
}

bool TTreeView::ShowRoot() const {
    return FView->rootIsDecorated();
}

void TTreeView::SetShowRoot(bool Value) {
    FView->setRootIsDecorated(Value);
}

void TTreeView::Change(TTreeNode* Node) {
    // No handler assigned, nothing runs.
    if (FOnChange.Assigned())
        FOnChange(this, Node);
}

void TTreeView::DblClick() {
    if (FOnDblClick.Assigned())
        FOnDblClick(this);
}

TTreeNode* TTreeView::GetNodeAt(int X, int Y) const {
    const QModelIndex index = View()->indexAt(QPoint(X, Y));
    // No index under the point gives null.
    return index.isValid() ? TTreeNodesModel::NodeOf(index) : nullptr;
}

QRect TTreeView::NodeRect(const TTreeNode* Node) const {
    // A null node gives an empty rectangle without asking the view.
    return Node ? View()->visualRect(Items->FModel->IndexOf(Node)) : QRect();
}

} // namespace vcl
