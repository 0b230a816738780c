// A failure as the page tells it, whichever engine met it: a title and
// advice first, the module's own text and its status code one click away.
// `refusal` is 'picture' when the chosen file itself is the cause (not a
// picture the module reads, damaged, too large), else null.
export class EngineError extends Error {
  constructor(title, advice, raw = '', code = null, refusal = null) {
    super(raw || title);
    this.title = title;
    this.advice = advice;
    this.raw = raw;
    this.code = code;
    this.refusal = refusal;
  }
}
