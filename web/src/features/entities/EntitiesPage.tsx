import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link, Navigate, useSearchParams } from "react-router";
import { Network, Pencil, Plus, Sparkles, Trash2 } from "lucide-react";
import { NAME_TEXT_LIMIT, TITLE_TEXT_LIMIT, clip, clipJoined } from "../../api";
import { useApp } from "../../store";
import { Button, Card, CardHead, ConfirmDialog, EmptyState, ErrorAlert, SkeletonList, errorText } from "../../ui";
import { deleteEntity, getEntitySettings, listEntities, listEntityTypes } from "./api";
import { EntityDetailDialog } from "./EntityDetailDialog";
import { EntityEditDialog } from "./EntityEditDialog";
import { EntityMark } from "./EntityMark";
import { DEFAULT_ENTITY_LIMIT, entitiesEnabled, otherNames, type Entity, type EntityType } from "./records";

const ALL = "all";

interface EntityRowProps {
  entity: Entity;
  onOpen: (entity: Entity) => void;
  onEdit: (entity: Entity) => void;
  onDelete: (entity: Entity) => void;
}

const EntityRow = memo(function EntityRow({ entity, onOpen, onEdit, onDelete }: EntityRowProps) {
  // Names as the service sent them, cut only for the row: the edit dialog gets them whole.
  const name = clip(entity.displayName, NAME_TEXT_LIMIT);
  const others = otherNames(entity);
  const sub = [clip(entity.entityType, NAME_TEXT_LIMIT), others.length > 0 ? `also ${clipJoined(others, TITLE_TEXT_LIMIT)}` : ""]
    .filter((part) => part !== "")
    .join(" · ");
  return (
    <li className="list-row entity-row">
      <button type="button" className="entity-open" onClick={() => onOpen(entity)}>
        <EntityMark entity={entity} />
        <span className="entity-open-text min-w-0 grow">
          <span className="list-row-title truncate">{name}</span>
          <span className="list-row-sub truncate">{sub}</span>
        </span>
        {entity.createdBy === "model" ? (
          <span className="badge badge-teal entity-badge" title="Added by Tolvar">
            <Sparkles size={12} aria-hidden="true" />
            <span className="entity-badge-text">Added by Tolvar</span>
          </span>
        ) : null}
      </button>
      <Button variant="ghost" size="sm" icon={Pencil} aria-label={`Edit ${name}`} onClick={() => onEdit(entity)} />
      <Button variant="ghost" size="sm" icon={Trash2} aria-label={`Delete ${name}`} onClick={() => onDelete(entity)} />
    </li>
  );
});

/** The people, projects and places the user tracks ("/entities"). */
export function EntitiesPage() {
  const { user } = useApp();
  const enabled = entitiesEnabled(user);
  const [params, setParams] = useSearchParams();

  const [entities, setEntities] = useState<Entity[] | null>(null);
  const [types, setTypes] = useState<EntityType[]>([]);
  const [limit, setLimit] = useState(DEFAULT_ENTITY_LIMIT);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [filter, setFilter] = useState<string>(ALL);
  const [shown, setShown] = useState<Entity | null>(null);
  const [editing, setEditing] = useState<Entity | null>(null);
  const [editOpen, setEditOpen] = useState(false);
  const [pending, setPending] = useState<Entity | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const alive = useRef(true);
  const loadSerial = useRef(0);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const serial = ++loadSerial.current;
    setLoadError(null);
    try {
      const [list, kinds, settings] = await Promise.all([listEntities(), listEntityTypes(), getEntitySettings()]);
      if (!alive.current || serial !== loadSerial.current) return;
      setEntities(list);
      setTypes(kinds);
      setLimit(settings.limit);
    } catch (failure) {
      if (!alive.current || serial !== loadSerial.current) return;
      setLoadError(errorText(failure, "Could not load your entities"));
    }
  }, []);

  useEffect(() => {
    if (enabled) void load();
  }, [enabled, load]);

  // "?open=ID": once the list is here, show that entity and drop the key
  // without a new history entry. A key that matches nothing just goes.
  const openKey = params.get("open");
  useEffect(() => {
    if (entities === null || openKey === null) return;
    const wanted = Number(openKey);
    const found = openKey.trim() !== "" && Number.isFinite(wanted) ? entities.find((e) => e.id === wanted) : undefined;
    if (found) setShown(found);
    setParams(
      (current) => {
        const next = new URLSearchParams(current);
        next.delete("open");
        return next;
      },
      { replace: true },
    );
  }, [entities, openKey, setParams]);

  const presentTypes = useMemo(() => {
    if (entities === null) return [];
    const codes = new Set(entities.map((e) => e.entityTypeCode));
    return types.filter((type) => codes.has(type.code));
  }, [entities, types]);
  const effective = filter === ALL || presentTypes.some((type) => type.code === filter) ? filter : ALL;
  const visible = useMemo(
    () => (entities === null ? [] : effective === ALL ? entities : entities.filter((e) => e.entityTypeCode === effective)),
    [entities, effective],
  );

  const count = entities?.length ?? 0;
  const atLimit = count >= limit;
  const loaded = entities !== null;

  const openNew = useCallback(() => {
    setShown(null);
    setEditing(null);
    setEditOpen(true);
  }, []);
  const openEdit = useCallback((entity: Entity) => {
    setShown(null);
    setEditing(entity);
    setEditOpen(true);
  }, []);
  const askDelete = useCallback((entity: Entity) => {
    setShown(null);
    setDeleteError(null);
    setPending(entity);
  }, []);
  const closeEdit = useCallback(() => setEditOpen(false), []);

  const onSaved = useCallback((saved: Entity) => {
    setEditOpen(false);
    setEntities((list) => {
      const current = list ?? [];
      return current.some((e) => e.id === saved.id)
        ? current.map((e) => (e.id === saved.id ? saved : e))
        : [...current, saved];
    });
  }, []);

  const confirmDelete = async () => {
    if (!pending || deleting) return;
    const target = pending;
    setDeleteError(null);
    setDeleting(true);
    try {
      // The rejected flag changes nothing here: the entity goes either way.
      await deleteEntity(target.id);
      if (!alive.current) return;
      setEntities((list) => (list ?? []).filter((e) => e.id !== target.id));
      setPending(null);
    } catch (failure) {
      if (alive.current) setDeleteError(errorText(failure, "Could not delete"));
    } finally {
      if (alive.current) setDeleting(false);
    }
  };

  if (!enabled) return <Navigate to="/" replace />;

  const sub = loaded
    ? `${count} of ${limit}${atLimit ? " · delete one to add another" : ""}`
    : loadError
      ? "Not loaded"
      : "Loading…";
  const meterWidth = loaded ? Math.min(100, limit > 0 ? (count / limit) * 100 : 100) : 0;

  return (
    <div className="entity-page">
      <div className="page-head">
        <div>
          <div className="eyebrow">Entities</div>
          <h1>The people and projects behind your tasks.</h1>
          <p className="serif-lede">Tolvar links tasks to what you track here, and remembers them when you talk.</p>
        </div>
        <Button
          variant="primary"
          icon={Plus}
          disabled={!loaded || atLimit}
          title={loaded && atLimit ? `You can track up to ${limit}. Delete one to add another.` : undefined}
          onClick={openNew}
        >
          Add
        </Button>
      </div>

      <Card className="entity-card">
        <CardHead title="Tracked" sub={sub} />
        {loaded ? (
          <div className="entity-meter" role="presentation">
            <span style={{ width: `${meterWidth}%` }} />
          </div>
        ) : null}
        {loaded && presentTypes.length > 1 ? (
          <div className="chips entity-filter" role="group" aria-label="Filter by type">
            <button type="button" className="chip" aria-pressed={effective === ALL} onClick={() => setFilter(ALL)}>
              All
            </button>
            {presentTypes.map((type) => (
              <button
                type="button"
                key={type.id}
                className="chip"
                aria-pressed={effective === type.code}
                onClick={() => setFilter(type.code)}
              >
                {clip(type.name, NAME_TEXT_LIMIT)}
              </button>
            ))}
          </div>
        ) : null}
        {loadError ? (
          <div className="stack-sm entity-load-error">
            <ErrorAlert>{loadError}</ErrorAlert>
            <div>
              <Button variant="soft" size="sm" onClick={() => void load()}>
                Try again
              </Button>
            </div>
          </div>
        ) : null}
        {!loaded && !loadError ? <SkeletonList rows={4} /> : null}
        {loaded && count === 0 && !loadError ? (
          <EmptyState
            icon={Network}
            title="Nothing tracked yet"
            text="Add a person, project or place. Tolvar will link your tasks to it and bring it up when it matters."
            action={
              <Button variant="soft" icon={Plus} onClick={openNew}>
                Add your first
              </Button>
            }
          />
        ) : null}
        {visible.length > 0 ? (
          <ul className="list entity-list">
            {visible.map((entity) => (
              <EntityRow key={entity.id} entity={entity} onOpen={setShown} onEdit={openEdit} onDelete={askDelete} />
            ))}
          </ul>
        ) : null}
        <p className="xsmall muted entity-footnote">
          Tolvar can add entities from your tasks on its own. Turn that on in <Link to="/profile">Settings</Link>.
        </p>
      </Card>

      {shown ? (
        <EntityDetailDialog
          entity={shown}
          onClose={() => setShown(null)}
          onEdit={() => openEdit(shown)}
          onDelete={() => askDelete(shown)}
        />
      ) : null}
      <EntityEditDialog open={editOpen} entity={editing} types={types} onClose={closeEdit} onSaved={onSaved} />
      <ConfirmDialog
        open={pending !== null}
        title={pending ? `Delete ${clip(pending.displayName, NAME_TEXT_LIMIT)}?` : ""}
        body={
          pending?.createdBy === "model"
            ? "Tolvar added this from your tasks. Deleting it removes it for good, and Tolvar won’t add it again."
            : "Tolvar will stop linking tasks to it. Your tasks stay as they are."
        }
        confirmLabel="Delete"
        icon={Trash2}
        tone="danger"
        busy={deleting}
        error={deleteError}
        onConfirm={() => void confirmDelete()}
        onClose={() => setPending(null)}
      />
    </div>
  );
}
