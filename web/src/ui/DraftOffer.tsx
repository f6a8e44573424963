// Words kept on this device that were written over something the service no
// longer holds: shown beside what the service holds now, for the user to keep
// in its place or to discard.
import { Button } from "./Button";

export interface DraftOfferProps {
  draft: { text: string; title?: string };
  onKeep: () => void;
  onDiscard: () => void;
}

export function DraftOffer({ draft, onKeep, onDiscard }: DraftOfferProps) {
  return (
    <section className="draft-offer" aria-label="Unsaved draft">
      <p className="draft-offer-head">
        <strong>Unsaved words from this device.</strong> This was changed elsewhere after you wrote them. Keep your
        draft to use it instead, or discard it.
      </p>
      <blockquote className="draft-offer-text">
        {draft.title ? <strong className="draft-offer-title">{draft.title}</strong> : null}
        {draft.text}
      </blockquote>
      <div className="draft-offer-actions">
        <Button variant="primary" size="sm" onClick={onKeep}>
          Keep my draft
        </Button>
        <Button variant="ghost" size="sm" onClick={onDiscard}>
          Discard draft
        </Button>
      </div>
    </section>
  );
}
