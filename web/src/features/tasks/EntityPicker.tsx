import { useState, type KeyboardEvent } from "react";
import { Link } from "react-router";
import { Network, Plus, Search, X } from "lucide-react";
import { NAME_TEXT_LIMIT, clip } from "../../api";
import { Button, Card, CheckGlyph, ErrorAlert, Modal } from "../../ui";
import { EntityMark, type Entity } from "../entities";

export interface EntityPickerProps {
  /** Every entity of the user; none while not loaded. */
  entities: Entity[] | null;
  /** The linked entity ids. */
  selected: number[];
  loading: boolean;
  error: string | null;
  onChange: (ids: number[]) => void;
}

/** Whether an entity matches a search text: its name or one of its aliases contains it. */
export function entityMatches(entity: Pick<Entity, "displayName" | "aliases">, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (wanted === "") return true;
  if (entity.displayName.toLowerCase().includes(wanted)) return true;
  return entity.aliases.some((alias) => alias.toLowerCase().includes(wanted));
}

/** The "About" card of the task editor: the entities the task is linked to, and a dialog to choose them. */
export function EntityPicker({ entities, selected, loading, error, onChange }: EntityPickerProps) {
  const [open, setOpen] = useState(false);
  const [working, setWorking] = useState<number[]>([]);
  const [search, setSearch] = useState("");

  const disabled = loading || entities === null || Boolean(error);
  const list = entities ?? [];
  const chosen = new Set(selected);
  const shown = list.filter((entity) => chosen.has(entity.id));

  const start = () => {
    setWorking([...selected]);
    setSearch("");
    setOpen(true);
  };
  const close = () => setOpen(false);
  const done = () => {
    onChange(working);
    setOpen(false);
  };
  const flip = (id: number) =>
    setWorking((ids) => (ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id]));

  // The dialog belongs to the task form: Enter in the search must not save the task.
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.preventDefault();
  };

  const matches = list.filter((entity) => entityMatches(entity, search));
  const picked = new Set(working);

  return (
    <Card className="entity-picker">
      <div className="row">
        <div className="section-title grow">
          <Network size={16} aria-hidden="true" />
          About
        </div>
        <Button variant="ghost" size="sm" icon={Plus} disabled={disabled || list.length === 0} onClick={start}>
          Add
        </Button>
      </div>

      <ErrorAlert>{error}</ErrorAlert>
      {disabled && !error ? <p className="small muted">Loading…</p> : null}

      {!disabled && shown.length === 0 ? (
        list.length === 0 ? (
          <p className="small muted">
            Track people, projects or places on the <Link to="/entities">Entities</Link> page first.
          </p>
        ) : (
          <p className="small muted">
            Link the people, projects or places this task is about. Tolvar also links them for you.
          </p>
        )
      ) : null}

      {shown.length > 0 ? (
        <div className="chips entity-chips">
          {shown.map((entity) => (
            <span className="chip entity-chip" key={entity.id}>
              <EntityMark entity={entity} size="sm" />
              <span className="truncate">{clip(entity.displayName, NAME_TEXT_LIMIT)}</span>
              <button
                type="button"
                className="entity-chip-remove"
                aria-label={`Unlink ${clip(entity.displayName, NAME_TEXT_LIMIT)}`}
                disabled={disabled}
                onClick={() => onChange(selected.filter((id) => id !== entity.id))}
              >
                <X size={14} aria-hidden="true" />
              </button>
            </span>
          ))}
        </div>
      ) : null}

      <Modal open={open} onClose={close} title="Link entities" icon={Network}>
        <div className="input-with-icon">
          <Search size={16} aria-hidden="true" />
          <input
            className="input"
            placeholder="Search"
            aria-label="Search entities"
            value={search}
            data-autofocus="true"
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={onSearchKey}
          />
        </div>
        {matches.length === 0 ? (
          <p className="small muted">No matches.</p>
        ) : (
          <div className="option-list entity-pick-list">
            {matches.map((entity) => {
              const on = picked.has(entity.id);
              return (
                <button
                  type="button"
                  className="option"
                  key={entity.id}
                  aria-pressed={on}
                  onClick={() => flip(entity.id)}
                >
                  <EntityMark entity={entity} />
                  <span className="grow min-w-0">
                    <span className="option-title truncate">{clip(entity.displayName, NAME_TEXT_LIMIT)}</span>
                    <span className="option-sub">{clip(entity.entityType, NAME_TEXT_LIMIT)}</span>
                  </span>
                  <span className="check option-check" aria-hidden="true">
                    {on ? <CheckGlyph /> : null}
                  </span>
                </button>
              );
            })}
          </div>
        )}
        <div className="dialog-actions">
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" onClick={done}>
            Done
          </Button>
        </div>
      </Modal>
    </Card>
  );
}
