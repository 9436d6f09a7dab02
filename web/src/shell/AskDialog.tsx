// A question over the page: a heading, a sentence and its buttons; Cancel is always last.
export interface AskChoice {
  label: string;
  act: () => void;
}

export function AskDialog({ title, text, choices, onCancel }: { title: string; text: string; choices: AskChoice[]; onCancel: () => void }) {
  return (
    <div role="dialog" className="dialog">
      <h2>{title}</h2>
      <p>{text}</p>
      {choices.map((choice) => (
        <button key={choice.label} type="button" onClick={choice.act}>
          {choice.label}
        </button>
      ))}
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}
