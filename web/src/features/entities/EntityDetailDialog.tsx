import { memo, useCallback, useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { BookOpen, Pencil, Sparkles, Trash2 } from "lucide-react";
import {
  NAME_TEXT_LIMIT,
  SHOWN_TEXT_LIMIT,
  TITLE_TEXT_LIMIT,
  clip,
  clipJoined,
  moodIcons,
  moodLabels,
  shortDate,
} from "../../api";
import { Button, ErrorAlert, Modal, SkeletonList, errorText } from "../../ui";
import { getEntity } from "./api";
import {
  isAssistantSource,
  otherNames,
  recentSummary,
  type Entity,
  type EntityDetail,
  type JournalMention,
} from "./records";

export interface EntityDetailDialogProps {
  /** An entity from the page's list. */
  entity: Entity;
  onClose: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

const SHOWN_TASKS = 8;

const MentionItem = memo(function MentionItem({ mention, onOpen }: { mention: JournalMention; onOpen: (date: string) => void }) {
  const Icon = mention.mood !== null ? moodIcons[mention.mood] : BookOpen;
  const label = mention.mood !== null ? moodLabels[mention.mood] : undefined;
  return (
    <li>
      <button type="button" className="journal-mention" onClick={() => onOpen(mention.date)}>
        <span className="journal-mention-top">
          <span
            className={mention.mood !== null ? `journal-mention-mood mood-${mention.mood}` : "journal-mention-mood"}
            role={label ? "img" : undefined}
            title={label}
            aria-label={label}
          >
            <Icon size={13} aria-hidden="true" />
          </span>
          <span className="journal-mention-date">{shortDate(mention.date)}</span>
        </span>
        {mention.excerpt !== null ? <q className="journal-mention-excerpt">{mention.excerpt}</q> : null}
      </button>
    </li>
  );
});

/** What the service knows about one entity: linked tasks, a recent summary, journal mentions. */
export function EntityDetailDialog({ entity, onClose, onEdit, onDelete }: EntityDetailDialogProps) {
  const navigate = useNavigate();
  const [detail, setDetail] = useState<EntityDetail | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let cancelled = false;
    setDetail(null);
    setError(null);
    getEntity(entity.id).then(
      (loaded) => {
        if (!cancelled) setDetail(loaded);
      },
      (failure) => {
        if (!cancelled) setError(errorText(failure, "Could not load the details"));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [entity.id]);

  // The texts as sent, cut only for the sheet.
  const name = clip(entity.displayName, NAME_TEXT_LIMIT);
  const others = otherNames(entity);
  const summary = detail ? recentSummary(detail) : null;
  const recently = summary !== null ? clip(summary, SHOWN_TEXT_LIMIT) : null;
  const openDay = useCallback((date: string) => navigate(`/journal/${date}`), [navigate]);

  return (
    <Modal open onClose={onClose} title={name}>
      <div className="stack entity-detail">
        <div className="row row-wrap entity-detail-badges">
          <span className="badge">{clip(entity.entityType, NAME_TEXT_LIMIT)}</span>
          {entity.createdBy === "model" ? (
            <span className="badge badge-teal">
              <Sparkles size={12} aria-hidden="true" />
              Added by Tolvar
            </span>
          ) : null}
        </div>
        {entity.description ? <p className="dialog-body">{clip(entity.description, SHOWN_TEXT_LIMIT)}</p> : null}
        {others.length > 0 ? <p className="small muted">Also called {clipJoined(others, TITLE_TEXT_LIMIT)}</p> : null}

        <section className="stack-sm">
          <h3 className="section-title">Linked tasks</h3>
          <ErrorAlert>{error}</ErrorAlert>
          {!detail && !error ? <SkeletonList rows={2} /> : null}
          {detail && detail.tasks.length === 0 ? (
            <p className="small muted">No tasks yet. Tolvar links new tasks that mention {name}.</p>
          ) : null}
          {detail && detail.tasks.length > 0 ? (
            <ul className="list entity-tasks">
              {detail.tasks.slice(0, SHOWN_TASKS).map((task, index) => (
                <li className="list-row entity-task" key={`${task.id}-${index}`}>
                  <span className="grow truncate">{clip(task.title, TITLE_TEXT_LIMIT)}</span>
                  {isAssistantSource(task.source) ? <span className="badge badge-teal">by Tolvar</span> : null}
                </li>
              ))}
            </ul>
          ) : null}
        </section>

        {recently !== null ? (
          <section className="stack-sm">
            <h3 className="section-title">Recently</h3>
            <p className="small">{recently}</p>
          </section>
        ) : null}

        {detail && detail.journalMentions.length > 0 ? (
          <section className="stack-sm">
            <h3 className="section-title">In your journal</h3>
            <ul className="journal-mentions">
              {detail.journalMentions.map((mention, index) => (
                <MentionItem key={`${mention.date}-${index}`} mention={mention} onOpen={openDay} />
              ))}
            </ul>
          </section>
        ) : null}
      </div>
      <div className="dialog-actions">
        <Button variant="danger-soft" icon={Trash2} className="entity-detail-delete" onClick={onDelete}>
          Delete
        </Button>
        {/* The sheet is for reading: it starts on "Close", not on "Delete". */}
        <Button variant="ghost" data-autofocus="true" onClick={onClose}>
          Close
        </Button>
        <Button variant="primary" icon={Pencil} onClick={onEdit}>
          Edit
        </Button>
      </div>
    </Modal>
  );
}
