// The controls' column scrolls on its own: a shade at an edge where more
// lies beyond it, so a section below the cut is not missed.
import { $ } from './state.js';

export function watchScroll() {
  const box = $('panel-scroll');
  const actions = document.querySelector('.panel .actions');
  const shade = () => {
    box.parentElement.style.setProperty('--actions-height', `${actions.offsetHeight + 10}px`);
    const scrolls = box.scrollHeight > box.clientHeight + 1 && getComputedStyle(box).overflowY !== 'visible';
    box.parentElement.classList.toggle('more-above', scrolls && box.scrollTop > 1);
    box.parentElement.classList.toggle('more-below', scrolls && box.scrollTop + box.clientHeight < box.scrollHeight - 1);
  };
  box.addEventListener('scroll', shade, { passive: true });
  new ResizeObserver(shade).observe(box);
  // Fields shown or hidden change the height too.
  new MutationObserver(shade).observe(box, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
  shade();
}
