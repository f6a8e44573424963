import { useEffect, useState, type FormEvent, type KeyboardEvent } from "react";
import { Link, useNavigate } from "react-router";
import { ArrowRight, ListChecks, NotebookPen, Sparkles } from "lucide-react";
import { listNotes, type NoteSummary } from "../notes/api";
import { Button, Card, SkeletonList } from "../../ui";
import { noteTimeLabel } from "./homeText";

/** Where an unsent capture waits for its user on this device. */
export const homeDraftKey = (userId: number) => `tolvar.homeDraft.${userId}`;

function readDraft(userId: number | null): string {
  if (userId === null) return "";
  try {
    return localStorage.getItem(homeDraftKey(userId)) ?? "";
  } catch {
    return "";
  }
}

function writeDraft(userId: number | null, text: string) {
  if (userId === null) return;
  try {
    if (text === "") localStorage.removeItem(homeDraftKey(userId));
    else localStorage.setItem(homeDraftKey(userId), text);
  } catch {
    // A full or blocked storage only loses the copy kept for later.
  }
}

export interface BrainDumpCardProps {
  /** The signed-in user's id: the unsent text is kept per user. */
  userId: number | null;
  today: string;
  zone: string | null | undefined;
}

/** The home page's capture box over the three most recent notes. */
export function BrainDumpCard({ userId, today, zone }: BrainDumpCardProps) {
  const navigate = useNavigate();
  const [text, setText] = useState(() => readDraft(userId));
  const [recent, setRecent] = useState<NoteSummary[] | null>(null);

  useEffect(() => {
    let alive = true;
    listNotes().then(
      (list) => {
        if (alive) setRecent(list.notes.slice(0, 3));
      },
      () => {
        if (alive) setRecent([]);
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  const change = (value: string) => {
    setText(value);
    writeDraft(userId, value);
  };

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    const trimmed = text.trim();
    writeDraft(userId, "");
    if (trimmed) navigate("/notes/new", { state: { text: trimmed } });
    else navigate("/notes/new");
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit();
    }
  };

  return (
    <Card className="home-dump">
      <div className="home-card-head">
        <div className="grow min-w-0">
          <div className="eyebrow">Brain Dump</div>
          <h2 className="card-title">What’s on your mind?</h2>
          <p className="card-sub">Type anything. Tolvar pulls out the tasks.</p>
        </div>
        <Link to="/notes" className="pill-link">
          <NotebookPen size={15} aria-hidden="true" />
          All notes
          <ArrowRight size={15} aria-hidden="true" />
        </Link>
      </div>
      <form className="home-dump-form" onSubmit={submit}>
        <textarea
          className="input home-dump-input"
          rows={3}
          placeholder="Meeting notes, a messy to-do list, a stray idea…"
          aria-label="Start a brain dump"
          value={text}
          onChange={(event) => change(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="home-dump-actions">
          <span className="home-dump-hint">Ctrl + Enter to continue</span>
          <Button type="submit" variant="primary" icon={Sparkles}>
            {text.trim() ? "Sort it out" : "New note"}
          </Button>
        </div>
      </form>
      {recent === null ? (
        <SkeletonList rows={2} />
      ) : recent.length === 0 ? null : (
        <div className="home-dump-recent">
          <div className="eyebrow">Recent</div>
          {recent.map((note) => (
            <Link key={note.id} to={`/notes/${note.id}`} className="home-dump-note">
              <span className="home-dump-note-title">{note.derivedTitle}</span>
              {note.taskCount > 0 ? (
                <span className="dump-chip">
                  <ListChecks size={13} aria-hidden="true" />
                  {`${note.taskCount} ${note.taskCount === 1 ? "task" : "tasks"}`}
                </span>
              ) : null}
              <span className="home-dump-note-time">{noteTimeLabel(note.updatedAt, today, zone)}</span>
            </Link>
          ))}
        </div>
      )}
    </Card>
  );
}
